#pragma once
// Constants of the MPEG audio decoder: description words, gapless figures, the lengths
// covered by the LAME tag's CRC, guard bytes put after a tail copy.
#include <cstdint>

namespace lyra::mp3 {

// libmad's synthesis lags the encoder input by this many samples: layer III's hybrid
// filter bank adds 48 to the polyphase filter's 481 of layers I and II.
inline constexpr uint32_t kDecoderDelay = 529;
inline constexpr uint32_t kDecoderDelayLayer12 = 481;
inline constexpr uint32_t kBatchFrames = 4;
inline constexpr uint32_t kBatchSamples = 4608;  // 4 frames of 1152
inline constexpr uint32_t kProbeHeaders = 200;
inline constexpr uint32_t kIndexStep = 1024;  // first capacity of a frame index
// Lowest bit rates a frame may have (MPEG-1 every layer; MPEG-2/2.5 layer I): an
// information frame's count is trusted only if frames of that size fit in the file.
inline constexpr uint32_t kMinBitrateMpeg1 = 32000;
inline constexpr uint32_t kMinBitrateLsf = 8000;  // MPEG-2/2.5 layers II and III
inline constexpr uint32_t kMaxSecondBitrate = 600000;
inline constexpr uint32_t kGuardBytes = 8;

// After a tail copy: a sync word, so libmad accepts the last real frame as followed by one.
inline constexpr uint8_t kSyncGuard[kGuardBytes] = {0xFF, 0xE0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kZeroGuard[kGuardBytes] = {0, 0, 0, 0, 0, 0, 0, 0};

// Bytes of the information frame covered by the LAME tag CRC.
inline constexpr uint32_t kLameCrcMpeg1Stereo = 190;
inline constexpr uint32_t kLameCrcMpeg1Mono = 175;   // also MPEG-2/2.5 with two channels
inline constexpr uint32_t kLameCrcMpeg2Mono = 167;
inline constexpr uint32_t kLameExtensionBits = 288;

// Where a VBRI header sits: after the 4-byte header and 32 bytes of side information.
inline constexpr uint32_t kVbriOffset = 36;
inline constexpr uint32_t kVbriHeaderBytes = 26;

inline constexpr const char* kVersionMpeg25 = "MPEG 2.5";
inline constexpr const char* kVersionMpeg2 = "MPEG 2";
inline constexpr const char* kVersionMpeg1 = "MPEG 1";
inline constexpr const char* kLayerNames[4] = {"Unknown", "LAYER I", "LAYER II", "LAYER III"};
// Indexed by libmad's mode: single channel, dual channel, joint stereo, stereo.
inline constexpr const char* kModeNames[4] = {"MONO", "DUAL CHANNEL", "JOINT STEREO", "STEREO"};

// Dither: 13 bits dropped from libmad's 28 fraction bits leave a 16-bit sample.
inline constexpr int kDitherShift = 13;
inline constexpr int32_t kDitherMul = 1549;
inline constexpr int32_t kDitherAdd = 4959;
inline constexpr int32_t kDitherMask = 8191;
inline constexpr int32_t kDitherRound = 4096;
inline constexpr int32_t kClipLow = -(1 << 28);
inline constexpr int32_t kClipHigh = (1 << 28) - 1;

}  // namespace lyra::mp3
