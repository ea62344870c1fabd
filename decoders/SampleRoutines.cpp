/*
 * Converts samples to interleaved 16-bit stereo and keeps a growable array of frame addresses.
 * Loops that widen samples run from the last one down and those that narrow run forward, so input
 * and output may share a buffer. FrameIndex grows through GrowPointerArray, which frees the old
 * array even when allocation fails, so the earlier entries are then lost too.
 */
#include "decoders/SampleRoutines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lyra {

// Moves the unsigned midpoint to zero: 0 gives -32768, 128 gives 0 and 255 gives 32512.
static inline int16_t U8ToS16(uint8_t b) { return static_cast<int16_t>(b * 256 - 32768); }
// The low half is cut off, not rounded: 0x0001FFFF gives 1.
static inline int16_t Upper16(int32_t s) { return static_cast<int16_t>(static_cast<uint32_t>(s) >> 16); }

void ExpandU8Mono(const uint8_t* in, int16_t* out, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) {
    int16_t s = U8ToS16(in[i]);
    out[2 * i] = s;
    out[2 * i + 1] = s;
  }
}

void ExpandU8Stereo(const uint8_t* in, int16_t* out, uint32_t n) {
  for (uint32_t i = 2 * n; i-- > 0;) out[i] = U8ToS16(in[i]);
}

void DuplicateMono16(const int16_t* in, int16_t* out, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) {
    int16_t s = in[i];
    out[2 * i] = s;
    out[2 * i + 1] = s;
  }
}

void NarrowS32Mono(const int32_t* in, int16_t* out, uint32_t n) {
  // Forward is safe here: frame i writes bytes 4i..4i+3, exactly where sample i was read.
  for (uint32_t i = 0; i < n; ++i) {
    int16_t s = Upper16(in[i]);
    out[2 * i] = s;
    out[2 * i + 1] = s;
  }
}

void NarrowS32Stereo(const int32_t* in, int16_t* out, uint32_t n) {
  // Output shrinks, so the first-to-last order never overwrites unread input.
  for (uint32_t i = 0; i < 2 * n; ++i) out[i] = Upper16(in[i]);
}

void SwapBytes16(const uint16_t* in, uint16_t* out, uint32_t n) {
  for (uint32_t i = 2 * n; i-- > 0;) out[i] = static_cast<uint16_t>((in[i] >> 8) | (in[i] << 8));
}

void ReverseFrames(uint32_t* frames, uint32_t n) { std::reverse(frames, frames + n); }

const uint8_t** GrowPointerArray(const uint8_t** array, uint32_t keep, uint32_t capacity) {
  if (capacity == 0) {
    std::free(array);
    return nullptr;
  }
  auto* grown = static_cast<const uint8_t**>(std::malloc(sizeof(const uint8_t*) * capacity));
  if (grown && array) std::memcpy(grown, array, sizeof(const uint8_t*) * std::min(keep, capacity));
  std::free(array);
  return grown;
}

bool FrameIndex::Reserve(uint32_t capacity) {
  if (capacity <= capacity_) return true;
  data_ = GrowPointerArray(data_, count_, capacity);
  if (!data_) {
    // The old array is already freed here, so the counts must drop to zero with it.
    count_ = capacity_ = 0;
    return false;
  }
  capacity_ = capacity;
  return true;
}

bool FrameIndex::Push(const uint8_t* frame) {
  if (count_ == capacity_) {
    if (capacity_ == 0xFFFFFFFFu) return false;
    // Computed in 64 bits so that growth past the 32-bit limit is capped instead of wrapping. From
    // 1024 the capacity goes to 1537, then 2306.
    const uint64_t grown = capacity_ ? uint64_t{capacity_} + capacity_ / 2 + 1 : first_;
    if (!Reserve(grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(grown))) return false;
  }
  data_[count_++] = frame;
  return true;
}

void FrameIndex::Clear() {
  std::free(data_);
  data_ = nullptr;
  count_ = capacity_ = 0;
}

}  // namespace lyra
