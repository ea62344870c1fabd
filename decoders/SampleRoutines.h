#pragma once
// Conversions into the one output format (interleaved signed 16-bit stereo). Each runs
// from the last frame to the first, so it may work in place when the output is at least
// as large as the input. n counts sample frames.
#include <cstdint>

namespace lyra {

void ExpandU8Mono(const uint8_t* in, int16_t* out, uint32_t n);
void ExpandU8Stereo(const uint8_t* in, int16_t* out, uint32_t n);
void DuplicateMono16(const int16_t* in, int16_t* out, uint32_t n);
void NarrowS32Mono(const int32_t* in, int16_t* out, uint32_t n);
void NarrowS32Stereo(const int32_t* in, int16_t* out, uint32_t n);
void SwapBytes16(const uint16_t* in, uint16_t* out, uint32_t n);
void ReverseFrames(uint32_t* frames, uint32_t n);

// Allocates room for capacity pointers, keeps the first min(keep, capacity) entries of
// the old array, frees the old one. On failure or capacity 0 frees the old array and
// returns null.
const uint8_t** GrowPointerArray(const uint8_t** array, uint32_t keep, uint32_t capacity);

// Frame-start addresses inside the mapped file. The first growth makes room for `first`
// entries; each later one adds half the capacity, so a long file's index is copied a few
// dozen times instead of once every `first` frames.
class FrameIndex {
 public:
  explicit FrameIndex(uint32_t first = 1024) : first_(first ? first : 1) {}
  ~FrameIndex() { Clear(); }
  FrameIndex(const FrameIndex&) = delete;
  FrameIndex& operator=(const FrameIndex&) = delete;

  // False when growing failed; the index is then empty.
  bool Push(const uint8_t* frame);
  // Makes room for `capacity` entries at once (false, index emptied, when that fails).
  bool Reserve(uint32_t capacity);
  void Clear();
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  const uint8_t* operator[](uint32_t i) const { return data_[i]; }

 private:
  const uint8_t** data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t first_;
};

}  // namespace lyra
