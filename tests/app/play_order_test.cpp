// The play modes' choice of the next item, as the playback driver asks for it: in order
// and round, the same item, once through, and shuffled passes that are permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

#include "app/PlayOrder.h"

namespace lyra::test {
namespace {

using Mode = PlayOrder::Mode;

// Plays n items the way the driver does: ask for the next, start it.
std::vector<int32_t> Play(PlayOrder& order, int32_t count, size_t n, int32_t from = -1) {
  std::vector<int32_t> played;
  int32_t at = from;
  for (size_t i = 0; i < n; ++i) {
    at = order.Next(at, count);
    if (at < 0) break;
    order.Started(at, count);
    played.push_back(at);
  }
  return played;
}

bool IsPermutation(std::vector<int32_t> v, int32_t count) {
  std::vector<int32_t> all(static_cast<size_t>(count));
  std::iota(all.begin(), all.end(), 0);
  std::sort(v.begin(), v.end());
  return v == all;
}

TEST(PlayOrder, TheModesInOrder) {
  struct Case {
    Mode mode;
    std::vector<int32_t> played;  // from the start, of three items, asking for seven
  };
  const Case cases[] = {
      {Mode::ListLoop, {0, 1, 2, 0, 1, 2, 0}},
      {Mode::RepeatOne, {0, 0, 0, 0, 0, 0, 0}},
      {Mode::Once, {0, 1, 2}},  // then it stops
  };
  for (const Case& c : cases) {
    PlayOrder order(1);
    order.SetMode(c.mode);
    EXPECT_EQ(Play(order, 3, 7), c.played) << static_cast<int>(c.mode);
  }
}

TEST(PlayOrder, ASkipMovesOnFromARepeatedItemAndStopsAfterTheLastOnce) {
  PlayOrder order(1);
  EXPECT_EQ(order.GetMode(), Mode::ListLoop);  // the default
  order.SetMode(Mode::RepeatOne);
  EXPECT_EQ(order.Next(1, 3), 1);
  EXPECT_EQ(order.Next(1, 3, true), 2);
  EXPECT_EQ(order.Next(2, 3, true), 0);
  order.SetMode(Mode::Once);
  EXPECT_EQ(order.Next(2, 3, true), -1);
  EXPECT_EQ(order.Next(-1, 3), 0);  // played again from the start
  EXPECT_EQ(order.Next(0, 0), -1);  // nothing in the list
}

TEST(PlayOrder, ShufflePassesArePermutationsThatDifferAndDoNotRepeatAtTheSeam) {
  constexpr int32_t kCount = 7;
  PlayOrder order(12345);
  order.SetMode(Mode::Shuffle);
  const std::vector<int32_t> played = Play(order, kCount, 4 * kCount);
  ASSERT_EQ(played.size(), 4u * kCount);
  std::vector<std::vector<int32_t>> passes;
  for (size_t p = 0; p < 4; ++p) {
    passes.emplace_back(played.begin() + static_cast<long>(p * kCount),
                        played.begin() + static_cast<long>((p + 1) * kCount));
    EXPECT_TRUE(IsPermutation(passes.back(), kCount)) << p;
    if (p > 0) {
      EXPECT_NE(passes[p - 1].back(), passes[p].front()) << p;
    }
  }
  EXPECT_EQ(std::set<std::vector<int32_t>>(passes.begin(), passes.end()).size(), 4u);
  std::vector<int32_t> inOrder(kCount);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_NE(passes[0], inOrder);
}

TEST(PlayOrder, TheItemQueuedAheadIsTheOneThatPlays) {
  // The driver asks early (to queue the item gapless) and again when the item ends.
  PlayOrder order(7);
  order.SetMode(Mode::Shuffle);
  int32_t at = -1;
  for (int i = 0; i < 12; ++i) {  // over the seam of two passes of five
    const int32_t queued = order.Next(at, 5);
    EXPECT_EQ(order.Next(at, 5), queued);
    order.Started(queued, 5);
    at = queued;
  }
}

TEST(PlayOrder, ShuffleKeepsThePassWhenTheUserChoosesAndWhenItemsAreAdded) {
  PlayOrder order(99);
  order.SetMode(Mode::Shuffle);
  std::vector<int32_t> pass = Play(order, 6, 2);
  // The user picks an item still to come: it plays now, the rest of the pass follows.
  int32_t chosen = -1;
  for (int32_t i = 0; i < 6; ++i)
    if (std::find(pass.begin(), pass.end(), i) == pass.end()) chosen = i;
  order.Started(chosen, 6);
  pass.push_back(chosen);
  // Two items are added: they join what is still to come in this pass.
  const std::vector<int32_t> rest = Play(order, 8, 5, chosen);
  pass.insert(pass.end(), rest.begin(), rest.end());
  EXPECT_TRUE(IsPermutation(pass, 8));
  // Previous goes back along the pass.
  EXPECT_EQ(order.Previous(pass.back(), 8), pass[pass.size() - 2]);
}

TEST(PlayOrder, ShuffleChosenWhileAnItemPlaysStartsThePassWithIt) {
  PlayOrder order(3);
  order.SetMode(Mode::Shuffle);
  std::vector<int32_t> pass{2};
  const std::vector<int32_t> rest = Play(order, 5, 4, 2);
  pass.insert(pass.end(), rest.begin(), rest.end());
  EXPECT_TRUE(IsPermutation(pass, 5));
}

TEST(PlayOrder, RowsRemovedLeaveTheRestOfThePassInItsOrder) {
  PlayOrder order(5);
  order.SetMode(Mode::Shuffle);
  std::vector<int32_t> played = Play(order, 8, 3);
  // Remove one item played and two still to come, and see the rest renumbered.
  std::vector<int32_t> toCome;
  for (int32_t i = 0; i < 8; ++i)
    if (std::find(played.begin(), played.end(), i) == played.end()) toCome.push_back(i);
  std::vector<int32_t> rows{played[0], toCome[0], toCome[1]};
  std::sort(rows.begin(), rows.end());
  order.RowsRemoved(rows);
  auto renumbered = [&](int32_t i) {
    return i - static_cast<int32_t>(std::lower_bound(rows.begin(), rows.end(), i) - rows.begin());
  };
  const std::vector<int32_t> rest = Play(order, 5, 3, renumbered(played.back()));
  std::vector<int32_t> expected;
  for (size_t i = 2; i < toCome.size(); ++i) expected.push_back(renumbered(toCome[i]));
  std::vector<int32_t> sortedRest = rest;
  std::sort(sortedRest.begin(), sortedRest.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedRest, expected);  // every item not yet played, once, and nothing else
}

TEST(PlayOrder, PreviousInOrder) {
  PlayOrder order(1);
  EXPECT_EQ(order.Previous(2, 3), 1);
  EXPECT_EQ(order.Previous(0, 3), 2);
  EXPECT_EQ(order.Previous(-1, 3), 2);
  EXPECT_EQ(order.Previous(0, 0), -1);
}

TEST(PlayOrder, StoredNumbers) {
  EXPECT_EQ(PlayOrder::ModeFromNumber(0), Mode::ListLoop);
  EXPECT_EQ(PlayOrder::ModeFromNumber(1), Mode::RepeatOne);
  EXPECT_EQ(PlayOrder::ModeFromNumber(2), Mode::Shuffle);
  EXPECT_EQ(PlayOrder::ModeFromNumber(3), Mode::Once);
  EXPECT_EQ(PlayOrder::ModeFromNumber(4), std::nullopt);
  EXPECT_EQ(PlayOrder::ModeFromNumber(-1), std::nullopt);
}

}  // namespace
}  // namespace lyra::test
