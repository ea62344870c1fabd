#pragma once
// Stereo downmix of streams with more than two channels (Vorbis, and FLAC in WAVE order). Vorbis fixes the channel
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

// WAVE (and FLAC) channel order to Vorbis channel order, per channel count 3..8: the
// channel at WAVE index i is Vorbis channel kWaveToVorbis[count - 3][i].
//   3: L R C; 4: FL FR BL BR; 5: FL FR C BL BR; 6: FL FR C LFE BL BR;
//   7: FL FR C LFE BC SL SR; 8: FL FR C LFE BL BR SL SR.
inline constexpr uint8_t kWaveToVorbis[6][8] = {
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

}  // namespace lyra::ogg_downmix
