#pragma once
// Noise-shaped dither from libmad's fixed point (28 fraction bits) to 16-bit samples.
#include <cstdint>

namespace lyra::mp3 {

struct DitherState {
  int32_t e0 = 0, e1 = 0, e2 = 0;  // shaped error words
  int32_t random = 0;              // 13-bit state
};

int16_t DitherSample(int32_t sample, DitherState& st);

// Converts `count` samples starting at `from` of one libmad synth output into 16-bit stereo
// frames; a single channel goes to both sides through the left state.
void DitherFrames(const int32_t* left, const int32_t* right, uint32_t channels, uint32_t from,
                  uint32_t count, DitherState state[2], int16_t* out);

}  // namespace lyra::mp3
