#pragma once
// Stereo downmix of Vorbis streams with more than two channels. Vorbis fixes the channel
// order for up to eight channels; the coefficients follow ITU-R BS.775 (centre and
// surrounds at -3 dB, rear centre at -6 dB, LFE dropped), scaled so that each output's
// coefficients sum to 1 and a full-scale input cannot clip.
#include <cstdint>

namespace lyra::ogg_downmix {

inline constexpr float kMinus3dB = 0.70710678f;
inline constexpr float kMinus6dB = 0.5f;

struct Row {
  float left[8];
  float right[8];
};

// Unscaled coefficients per channel count 3..8, in Vorbis channel order.
inline constexpr Row kRows[6] = {
    // 3: L C R
    {{1, kMinus3dB, 0}, {0, kMinus3dB, 1}},
    // 4: FL FR RL RR
    {{1, 0, kMinus3dB, 0}, {0, 1, 0, kMinus3dB}},
    // 5: FL C FR RL RR
    {{1, kMinus3dB, 0, kMinus3dB, 0}, {0, kMinus3dB, 1, 0, kMinus3dB}},
    // 6: FL C FR RL RR LFE
    {{1, kMinus3dB, 0, kMinus3dB, 0, 0}, {0, kMinus3dB, 1, 0, kMinus3dB, 0}},
    // 7: FL C FR SL SR RC LFE
    {{1, kMinus3dB, 0, kMinus3dB, 0, kMinus6dB, 0}, {0, kMinus3dB, 1, 0, kMinus3dB, kMinus6dB, 0}},
    // 8: FL C FR SL SR RL RR LFE
    {{1, kMinus3dB, 0, kMinus3dB, 0, kMinus3dB, 0, 0}, {0, kMinus3dB, 1, 0, kMinus3dB, 0, kMinus3dB, 0}},
};

}  // namespace lyra::ogg_downmix
