#include "decoders/Mp3Dither.h"

#include "decoders/Mp3Tables.h"

namespace lyra::mp3 {

namespace {
// Under sustained overload the shaped error grows without bound; 32-bit words would wrap and
// turn full scale into its opposite. The sums run on 64 bits and the stored error saturates.
inline int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
}  // namespace

int16_t DitherSample(int32_t sample, DitherState& st) {
  const int64_t s = int64_t{sample} + st.e0 - st.e1 + st.e2;
  st.e2 = st.e1;
  st.e1 = st.e0 / 2;
  const int32_t r = (st.random * kDitherMul + kDitherAdd) & kDitherMask;
  int64_t out = s + kDitherRound + r - st.random;
  st.random = r;
  if (out < kClipLow) out = kClipLow;
  if (out > kClipHigh) out = kClipHigh;
  const int64_t q = out & ~int64_t{kDitherMask};
  st.e0 = Saturate(s - q);
  return static_cast<int16_t>(q >> kDitherShift);
}

void DitherFrames(const int32_t* left, const int32_t* right, uint32_t channels, uint32_t from,
                  uint32_t count, DitherState state[2], int16_t* out) {
  if (channels < 2) {
    for (uint32_t i = 0; i < count; ++i) {
      int16_t v = DitherSample(left[from + i], state[0]);
      out[2 * i] = v;
      out[2 * i + 1] = v;
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    out[2 * i] = DitherSample(left[from + i], state[0]);
    out[2 * i + 1] = DitherSample(right[from + i], state[1]);
  }
}

}  // namespace lyra::mp3
