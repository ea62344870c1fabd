#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "decoders/BlockQueue.h"

using lyra::BlockQueue;

namespace {
std::vector<uint8_t> Bytes(int n, int first) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), static_cast<uint8_t>(first));
  return v;
}
}  // namespace

class BlockQueueModes : public ::testing::TestWithParam<bool> {};

TEST_P(BlockQueueModes, ReadCrossesBlocksAndCountsRemovedOnes) {
  BlockQueue q(GetParam());
  auto a = Bytes(4, 0), b = Bytes(3, 10), c = Bytes(5, 20);
  ASSERT_EQ(q.Append(a.data(), 4), 4);
  ASSERT_EQ(q.Append(b.data(), 3), 3);
  ASSERT_EQ(q.Append(c.data(), 5), 5);
  EXPECT_EQ(q.BlockCount(), 3);
  EXPECT_EQ(q.TotalBytes(), 12);

  uint8_t out[16] = {};
  int removed = -1;
  // Ends exactly at the end of the second block: both count as removed.
  EXPECT_EQ(q.Read(out, 7, &removed), 7);
  EXPECT_EQ(removed, 2);
  const uint8_t want[] = {0, 1, 2, 3, 10, 11, 12};
  EXPECT_EQ(std::memcmp(out, want, 7), 0);
  EXPECT_EQ(q.BlockCount(), 1);
  EXPECT_EQ(q.TotalBytes(), 5);

  // More than queued: what there is, and the queue is empty.
  EXPECT_EQ(q.Read(out, 100, &removed), 5);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.TotalBytes(), 0);
  EXPECT_EQ(q.Read(out, 1, &removed), 0);
}

TEST_P(BlockQueueModes, PrependGoesBeforeAPartlyReadFront) {
  BlockQueue q(GetParam());
  auto a = Bytes(6, 0), back = Bytes(2, 100);
  q.Append(a.data(), 6);
  uint8_t out[8];
  int removed;
  q.Read(out, 2, &removed);
  EXPECT_EQ(removed, 0);
  q.Prepend(back.data(), 2);
  EXPECT_EQ(q.Read(out, 4, &removed), 4);
  const uint8_t want[] = {100, 101, 2, 3};
  EXPECT_EQ(std::memcmp(out, want, 4), 0);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(q.TotalBytes(), 2);
}

TEST_P(BlockQueueModes, SkipPopPeekAndContains) {
  BlockQueue q(GetParam());
  auto a = Bytes(5, 0), b = Bytes(5, 50);
  q.Append(a.data(), 5);
  q.Append(b.data(), 5);
  EXPECT_EQ(q.Skip(3), 1);
  EXPECT_EQ(q.Contains(a.data()), 1);  // by the address given at append, after a partial read
  const uint8_t* at = nullptr;
  int size = 0;
  ASSERT_TRUE(q.PeekFront(&at, &size));
  EXPECT_EQ(size, 2);
  EXPECT_EQ(at[0], 3);
  EXPECT_EQ(q.PopFront(nullptr, 0), 2);  // size only, nothing changes
  EXPECT_EQ(q.BlockCount(), 2);
  uint8_t out[1];
  EXPECT_EQ(q.PopFront(out, 1), 1);  // takes the whole block however little is copied
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(q.Contains(a.data()), 0);
  EXPECT_EQ(q.BlockCount(), 1);
  EXPECT_EQ(q.TotalBytes(), 5);
  EXPECT_EQ(q.Skip(9), 0);  // ran empty first
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.TotalBytes(), 0);
  EXPECT_EQ(q.Skip(1), 0);
  EXPECT_EQ(q.PopFront(out, 1), 0);
  EXPECT_FALSE(q.PeekFront(&at, &size));
}

TEST_P(BlockQueueModes, RefusesNullAndEmptyBlocks) {
  BlockQueue q(GetParam());
  uint8_t x = 1;
  EXPECT_EQ(q.Append(nullptr, 4), 0);
  EXPECT_EQ(q.Append(&x, 0), 0);
  EXPECT_EQ(q.Prepend(nullptr, 1), 0);
  EXPECT_EQ(q.BlockCount(), 0);
  uint8_t out[1];
  int removed = 7;
  EXPECT_EQ(q.Read(out, 0, &removed), 0);
}

INSTANTIATE_TEST_SUITE_P(CopyAndReference, BlockQueueModes, ::testing::Values(true, false));

TEST(BlockQueue, ReferenceModeReadsInPlaceCopyModeOwnsItsBytes) {
  auto data = Bytes(8, 0);
  BlockQueue ref(false);
  ref.Append(data.data(), 8);
  const uint8_t* at = nullptr;
  ref.PeekFront(&at, nullptr);
  EXPECT_EQ(at, data.data());

  BlockQueue copy(true);
  {
    auto temp = Bytes(8, 40);
    copy.Append(temp.data(), 8);
    copy.PeekFront(&at, nullptr);
    EXPECT_NE(at, temp.data());
  }  // the caller's memory is gone; the queue still has the bytes
  uint8_t out[8];
  int removed;
  EXPECT_EQ(copy.Read(out, 8, &removed), 8);
  EXPECT_EQ(out[7], 47);
}

TEST(BlockQueue, SetModeClearsClearKeepsMode) {
  auto data = Bytes(4, 0);
  BlockQueue q(true);
  q.Append(data.data(), 4);
  q.Clear();
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.IsReferenceMode(), 0);
  q.Append(data.data(), 4);
  q.SetMode(0);
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.TotalBytes(), 0);
  EXPECT_EQ(q.IsReferenceMode(), 1);
}

// A whole mapped file of up to 4 GiB - 1 is one block: its size survives in full, and a
// caller that counts in int is told no rather than handed a wrapped size. Reference
// mode never touches the bytes, so a large reserved range stands in for the file.
TEST(BlockQueue, BlocksOverTwoGibKeepTheirSize) {
  const uint32_t big = 0xC0000000u;  // 3 GiB
  std::vector<uint8_t> small = Bytes(8, 0);
  BlockQueue q(false);
  ASSERT_EQ(q.Append(small.data(), big), big);
  EXPECT_EQ(q.TotalBytes(), uint64_t{big});
  ASSERT_EQ(q.Append(small.data(), 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(q.TotalBytes(), uint64_t{big} + 0xFFFFFFFFu);

  const uint8_t* at = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(q.PeekFront(&at, &size));
  EXPECT_EQ(size, big);
  EXPECT_EQ(at, small.data());
  int narrow = 7;
  EXPECT_FALSE(q.PeekFront(&at, &narrow));
  EXPECT_EQ(narrow, 7);

  EXPECT_EQ(q.Skip(big - 4), 1);
  ASSERT_TRUE(q.PeekFront(&at, &narrow));  // what is left fits an int again
  EXPECT_EQ(narrow, 4);
  EXPECT_EQ(at, small.data() + (big - 4));
  EXPECT_EQ(q.PopFront(nullptr, 0u), 4u);
  q.Clear();
  EXPECT_EQ(q.TotalBytes(), 0u);
}
