#include "decoders/OggDownmix.h"

#include <cmath>

#include "decoders/OggDownmixTables.h"

namespace lyra {

namespace {

int16_t ToS16(float v) {
  // Same scale and rounding as the library's own 16-bit output. Clamped before the
  // rounding, which gives what clamping after it gave (from 32767 up is 32767, from
  // -32768 down is -32768) and lets lrint run inline: it has no range to fail.
  const float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  if (!(s == s)) return 0;  // NaN
  return static_cast<int16_t>(std::lrint(s));
}

}  // namespace

void OggDownmix::Configure(uint32_t channels, Order order) {
  channels_ = channels > kMaxChannels ? kMaxChannels : channels;
  for (uint32_t c = 0; c < kMaxChannels; ++c) left_[c] = right_[c] = 0;
  if (channels_ >= 3 && channels_ <= 8) {
    const ogg_downmix::Row& row = ogg_downmix::kRows[channels_ - 3];
    for (uint32_t c = 0; c < channels_; ++c) {
      // The rows are in Vorbis order: with six channels, WAVE index 3 (LFE) reads entry 5, weight
      // 0 on both sides.
      const uint32_t v = order == Order::kWave ? ogg_downmix::kWaveToVorbis[channels_ - 3][c] : c;
      left_[c] = row.left[v];
      right_[c] = row.right[v];
    }
  } else {
    // Beyond eight channels the order is the application's own: even channels go left,
    // odd ones right.
    for (uint32_t c = 0; c < channels_; ++c) (c % 2 ? right_ : left_)[c] = 1.0f;
  }
  // Three channels sum to 1.7071 per side, so left becomes 0.586 and centre 0.414. A side with no
  // weights keeps its zeros.
  float sl = 0, sr = 0;
  for (uint32_t c = 0; c < channels_; ++c) {
    sl += left_[c];
    sr += right_[c];
  }
  for (uint32_t c = 0; c < channels_; ++c) {
    if (sl > 0) left_[c] /= sl;
    if (sr > 0) right_[c] /= sr;
  }
}

void OggDownmix::Mix(const float* const* pcm, uint32_t frames, int16_t* out) const {
  for (uint32_t i = 0; i < frames; ++i) {
    float l = 0, r = 0;
    for (uint32_t c = 0; c < channels_; ++c) {
      float v = pcm[c][i];
      l += left_[c] * v;
      r += right_[c] * v;
    }
    out[2 * i] = ToS16(l);
    out[2 * i + 1] = ToS16(r);
  }
}

void OggDownmix::MixFrame(const int16_t* in, int16_t* out) const {
  float l = 0, r = 0;
  for (uint32_t c = 0; c < channels_; ++c) {
    // Brings the sample to the float range that ToS16 scales back up.
    float v = static_cast<float>(in[c]) * (1.0f / 32768.0f);
    l += left_[c] * v;
    r += right_[c] * v;
  }
  out[0] = ToS16(l);
  out[1] = ToS16(r);
}

}  // namespace lyra
