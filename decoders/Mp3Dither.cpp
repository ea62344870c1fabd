#include "decoders/Mp3Dither.h"

#include "decoders/Mp3Tables.h"

namespace lyra::mp3 {

namespace {

// One sample on state held in registers. The error feedback is a serial chain through every
// sample, so its common case is kept short: inside the clip range the error is just the part
// the mask drops. A clipped sample feeds back only the rounding error of the value it was
// clipped to: the overshoot itself must not spill into the samples after it.
inline int16_t Step(int32_t sample, int32_t& e0, int32_t& e1, int32_t& e2, int32_t& random) {
  const int64_t s = int64_t{sample} + e0 - e1 + e2;
  e2 = e1;
  e1 = e0 / 2;
  const int32_t r = (random * kDitherMul + kDitherAdd) & kDitherMask;
  const int32_t d = kDitherRound + r - random;
  random = r;
  const int64_t t = s + d;
  if (t >= kClipLow && t <= kClipHigh) [[likely]] {
    e0 = static_cast<int32_t>(t & kDitherMask) - d;
    return static_cast<int16_t>(t >> kDitherShift);
  }
  const int64_t q = int64_t{t < kClipLow ? kClipLow : kClipHigh} & ~int64_t{kDitherMask};
  const int64_t held = s < kClipLow ? kClipLow : s > kClipHigh ? kClipHigh : s;
  e0 = static_cast<int32_t>(held - q);
  return static_cast<int16_t>(q >> kDitherShift);
}

}  // namespace

int16_t DitherSample(int32_t sample, DitherState& st) {
  return Step(sample, st.e0, st.e1, st.e2, st.random);
}

void DitherFrames(const int32_t* left, const int32_t* right, uint32_t channels, uint32_t from,
                  uint32_t count, DitherState state[2], int16_t* out) {
  DitherState a = state[0];
  if (channels < 2) {
    for (uint32_t i = 0; i < count; ++i) {
      const int16_t v = Step(left[from + i], a.e0, a.e1, a.e2, a.random);
      out[2 * i] = v;
      out[2 * i + 1] = v;
    }
    state[0] = a;
    return;
  }
  DitherState b = state[1];
  for (uint32_t i = 0; i < count; ++i) {
    out[2 * i] = Step(left[from + i], a.e0, a.e1, a.e2, a.random);
    out[2 * i + 1] = Step(right[from + i], b.e0, b.e1, b.e2, b.random);
  }
  state[0] = a;
  state[1] = b;
}

}  // namespace lyra::mp3
