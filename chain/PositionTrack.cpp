/*
 * Keeps a queue of position ranges, filled at the back by Push and consumed from the front by
 * Take. A partly read entry stays in front with its used count. frames_ is the unread total.
 */
#include "chain/PositionTrack.h"

namespace lyra {

bool PositionTrack::Push(uint32_t start, uint32_t end, uint32_t frames, int32_t reserved,
                         int32_t streamIndex) {
  // An entry of zero frames would make At divide by zero.
  if (frames == 0) return true;
  try {
    entries_.push_back(Entry{start, end, frames, 0, reserved, streamIndex});
  } catch (...) {
    return false;
  }
  frames_ += frames;
  return true;
}

uint32_t PositionTrack::At(const Entry& e, uint32_t offset) {
  // Same proportional split as the output queue's, in 64 bits.
  if (e.end >= e.start)
    return e.start + static_cast<uint32_t>(uint64_t{e.end - e.start} * offset / e.frames);
  return e.start - static_cast<uint32_t>(uint64_t{e.start - e.end} * offset / e.frames);
}

PositionTrack::Span PositionTrack::Take(uint64_t frames) {
  if (entries_.empty() || frames == 0) {
    // Collapsing to the last end makes repeated empty takes return the same position.
    last_.startPosition = last_.endPosition;
    return last_;
  }
  Span s{At(entries_.front(), entries_.front().used), 0, entries_.front().reserved,
         entries_.front().streamIndex};
  while (frames > 0 && !entries_.empty()) {
    Entry& e = entries_.front();
    const uint32_t left = e.frames - e.used;
    const uint32_t k = frames < left ? static_cast<uint32_t>(frames) : left;
    e.used += k;
    frames -= k;
    frames_ -= k;
    s.endPosition = At(e, e.used);
    if (e.used == e.frames) {
      s.endPosition = e.end;
      entries_.pop_front();
    }
  }
  last_ = s;
  return s;
}

void PositionTrack::Clear() {
  entries_.clear();
  frames_ = 0;
  last_ = Span{0, 0, 0, 0};
}

}  // namespace lyra
