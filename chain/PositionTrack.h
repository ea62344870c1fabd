#pragma once
// Stream positions of the frames a stage holds. A stage whose output does not line up
// with its input frame for frame (a latency, a tempo change) records the positions of
// what it takes in and reads back those of what it hands out, so that the positions
// reaching the output stage stay the source stream's.
//
// No lock: the owning stage's lock guards it.
#include <cstdint>
#include <deque>

namespace lyra {

class PositionTrack {
 public:
  struct Span {
    uint32_t startPosition;
    uint32_t endPosition;
    int32_t reserved;
    int32_t streamIndex;
  };

  // Records frames taken in, from start to end (end below start when backward).
  // False when the record cannot be stored.
  bool Push(uint32_t start, uint32_t end, uint32_t frames, int32_t reserved, int32_t streamIndex);

  // Consumes up to `frames` recorded frames and returns the span they cover, positions
  // interpolated inside a block. The block fields come from the first frame consumed.
  // With nothing recorded the span is empty at the last position handed out.
  Span Take(uint64_t frames);

  uint64_t Frames() const { return frames_; }
  void Clear();

 private:
  struct Entry {
    uint32_t start, end, frames, used;
    int32_t reserved, streamIndex;
  };
  static uint32_t At(const Entry& e, uint32_t offset);
  std::deque<Entry> entries_;
  uint64_t frames_ = 0;
  Span last_{0, 0, 0, 0};
};

}  // namespace lyra
