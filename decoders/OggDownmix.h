#pragma once
// Reduces a stream of three or more channels to 16-bit stereo: the planar float output of
// Vorbis, or 16-bit frames in WAVE channel order (FLAC uses the same order).
#include <cstdint>

namespace lyra {

class OggDownmix {
 public:
  enum class Order { kVorbis, kWave };
  // Prepares the matrix for a channel count of 3 or more, in the given channel order.
  void Configure(uint32_t channels, Order order = Order::kVorbis);
  // pcm[c][i] for c < channels, i < frames; out receives frames stereo frames.
  void Mix(const float* const* pcm, uint32_t frames, int16_t* out) const;
  // One frame of `channels` 16-bit samples to one stereo frame (out[0] left, out[1] right).
  void MixFrame(const int16_t* in, int16_t* out) const;

 private:
  static constexpr uint32_t kMaxChannels = 255;
  uint32_t channels_ = 0;
  float left_[kMaxChannels] = {};
  float right_[kMaxChannels] = {};
};

}  // namespace lyra
