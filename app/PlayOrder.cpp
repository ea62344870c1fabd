#include "app/PlayOrder.h"

#include <algorithm>
#include <numeric>

namespace lyra {

std::optional<PlayOrder::Mode> PlayOrder::ModeFromNumber(int32_t number) {
  switch (number) {
    case 0: return Mode::ListLoop;
    case 1: return Mode::RepeatOne;
    case 2: return Mode::Shuffle;
    case 3: return Mode::Once;
    default: return std::nullopt;
  }
}

PlayOrder::PlayOrder() : m_random(std::random_device{}()) {}

PlayOrder::PlayOrder(uint32_t seed) : m_random(seed) {}

void PlayOrder::SetMode(Mode mode) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (mode == m_mode) return;
  m_mode = mode;
  // A new shuffle starts from the item playing (Next places it first).
  m_pass.clear();
  m_nextPass.clear();
  m_at = -1;
}

PlayOrder::Mode PlayOrder::GetMode() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_mode;
}

std::vector<int32_t> PlayOrder::NewPass(int32_t count, int32_t avoidFirst) {
  std::vector<int32_t> pass(static_cast<size_t>(count));
  std::iota(pass.begin(), pass.end(), 0);
  std::shuffle(pass.begin(), pass.end(), m_random);
  // The item that ended a pass does not start the next one as well.
  if (count > 1 && pass.front() == avoidFirst) {
    std::uniform_int_distribution<size_t> other(1, pass.size() - 1);
    std::swap(pass.front(), pass[other(m_random)]);
  }
  return pass;
}

void PlayOrder::Sync(int32_t count) {
  if (static_cast<int32_t>(m_pass.size()) == count) return;
  m_nextPass.clear();
  if (count > static_cast<int32_t>(m_pass.size()) && !m_pass.empty()) {
    // Items added during a pass join what is still to come, each at a random place: the
    // new items in a random order, interleaved at random with the rest, in one sweep (one
    // insert per item costs the square of a big folder's size).
    const size_t keep = static_cast<size_t>(m_at + 1);
    std::vector<int32_t> added;
    for (int32_t index = static_cast<int32_t>(m_pass.size()); index < count; ++index) added.push_back(index);
    std::shuffle(added.begin(), added.end(), m_random);
    const size_t rest = m_pass.size() - keep;
    std::vector<bool> isNew(rest + added.size(), false);
    std::fill(isNew.begin(), isNew.begin() + static_cast<std::ptrdiff_t>(added.size()), true);
    std::shuffle(isNew.begin(), isNew.end(), m_random);
    std::vector<int32_t> merged(m_pass.begin(), m_pass.begin() + static_cast<std::ptrdiff_t>(keep));
    merged.reserve(keep + isNew.size());
    size_t fromOld = keep, fromNew = 0;
    for (const bool n : isNew) merged.push_back(n ? added[fromNew++] : m_pass[fromOld++]);
    m_pass.swap(merged);
    return;
  }
  // A list emptied and refilled: a pass of its own.
  m_pass = NewPass(count, -1);
  m_at = -1;
}

int32_t PlayOrder::PositionInPass(int32_t index) const {
  auto it = std::find(m_pass.begin(), m_pass.end(), index);
  return it == m_pass.end() ? -1 : static_cast<int32_t>(it - m_pass.begin());
}

int32_t PlayOrder::Next(int32_t after, int32_t count, bool skip) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (count <= 0) return -1;
  const bool known = after >= 0 && after < count;
  switch (m_mode) {
    case Mode::ListLoop:
      return known ? (after + 1) % count : 0;
    case Mode::RepeatOne:
      if (known && !skip) return after;
      return known ? (after + 1) % count : 0;
    case Mode::Once:
      if (!known) return 0;
      return after + 1 < count ? after + 1 : -1;
    case Mode::Shuffle:
      break;
  }
  Sync(count);
  if (m_at < 0 && known) {
    // Shuffle chosen while an item plays: the pass starts with it.
    std::swap(m_pass[0], m_pass[static_cast<size_t>(PositionInPass(after))]);
    m_at = 0;
  }
  if (m_at + 1 < count) return m_pass[static_cast<size_t>(m_at + 1)];
  if (m_nextPass.empty()) m_nextPass = NewPass(count, m_pass.back());
  return m_nextPass.front();
}

int32_t PlayOrder::Previous(int32_t before, int32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (count <= 0) return -1;
  if (m_mode == Mode::Shuffle && static_cast<int32_t>(m_pass.size()) == count && m_at > 0 &&
      m_pass[static_cast<size_t>(m_at)] == before)
    return m_pass[static_cast<size_t>(m_at - 1)];
  return before <= 0 || before > count ? count - 1 : before - 1;
}

void PlayOrder::Started(int32_t index, int32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_mode != Mode::Shuffle || index < 0 || index >= count) return;
  Sync(count);
  if (m_at >= 0 && m_pass[static_cast<size_t>(m_at)] == index) return;
  if (m_at + 1 >= count) {
    // The pass is over: the next one begins with this item.
    std::vector<int32_t> pass = m_nextPass.empty() ? NewPass(count, -1) : std::move(m_nextPass);
    m_nextPass.clear();
    auto it = std::find(pass.begin(), pass.end(), index);
    std::rotate(pass.begin(), it, it + 1);  // to the front, the others keep their order
    m_pass = std::move(pass);
    m_at = 0;
    return;
  }
  const int32_t at = PositionInPass(index);
  if (at > m_at) {
    // Chosen ahead of its turn: it is played now, and what it stood before still comes.
    std::swap(m_pass[static_cast<size_t>(m_at + 1)], m_pass[static_cast<size_t>(at)]);
    ++m_at;
  } else {
    // Played again: it takes the place of the item playing, and the pass goes on after
    // it with the items not played yet.
    std::rotate(m_pass.begin() + at, m_pass.begin() + at + 1, m_pass.begin() + m_at + 1);
  }
  m_nextPass.clear();
}

void PlayOrder::RowsRemoved(const std::vector<int32_t>& rows) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (rows.empty()) return;
  auto renumber = [&rows](std::vector<int32_t>& pass, int32_t* at) {
    std::vector<int32_t> kept;
    kept.reserve(pass.size());
    int32_t keptAt = -1;
    for (size_t i = 0; i < pass.size(); ++i) {
      const int32_t index = pass[i];
      const auto below = std::lower_bound(rows.begin(), rows.end(), index);
      if (below == rows.end() || *below != index) kept.push_back(index - static_cast<int32_t>(below - rows.begin()));
      if (at && static_cast<int32_t>(i) == *at) keptAt = static_cast<int32_t>(kept.size()) - 1;
    }
    pass.swap(kept);
    if (at) *at = keptAt;  // a removed item playing: the one played before it
  };
  renumber(m_pass, &m_at);
  renumber(m_nextPass, nullptr);
}

}  // namespace lyra
