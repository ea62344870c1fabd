#pragma once
// Reduces the planar float output of a Vorbis stream of three or more channels to 16-bit stereo.
#include <cstdint>

namespace lyra {

class OggDownmix {
 public:
  // Prepares the matrix for a channel count of 3 or more.
  void Configure(uint32_t channels);
  // pcm[c][i] for c < channels, i < frames; out receives frames stereo frames.
  void Mix(const float* const* pcm, uint32_t frames, int16_t* out) const;

 private:
  static constexpr uint32_t kMaxChannels = 255;
  uint32_t channels_ = 0;
  float left_[kMaxChannels] = {};
  float right_[kMaxChannels] = {};
};

}  // namespace lyra
