#pragma once
// The 44-byte header of a 16-bit stereo PCM WAVE file, for every writer of such files.
#include <cstdint>

namespace lyra {

inline constexpr uint32_t kWaveHeaderBytes = 44;
// The sizes a stream writes before it knows them (a pipe keeps them): the largest.
inline constexpr uint64_t kWaveStreamingBytes = 0xFFFFFFFFu;

// Sizes beyond 32 bits saturate at 0xFFFFFFFF (RIFF and data alike): the data then runs
// to the file's end, which is how readers take a saturated size.
void MakeWaveHeader(uint8_t header[kWaveHeaderBytes], uint32_t sampleRate, uint64_t dataBytes);

}  // namespace lyra
