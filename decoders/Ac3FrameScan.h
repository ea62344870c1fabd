#pragma once
// Finding AC-3 frames in the mapped bytes, and the numbers of the AC-3 format the
// decoder works with.
#include <cstdint>

namespace lyra {

constexpr uint32_t kAc3BlockSamples = 256;
constexpr uint32_t kAc3FrameSamples = 6 * kAc3BlockSamples;
// The filter bank delays the signal by one block: the first block an encoder writes is
// its priming, and positions count from the block after it.
constexpr uint32_t kAc3Priming = kAc3BlockSamples;
// The 7-byte synchronisation information the library reads to size a frame.
constexpr uint32_t kAc3SyncInfoBytes = 7;
// The largest frame of the format (640 kbit/s at 32 kHz: 1920 words).
constexpr int kAc3MaxFrameBytes = 3840;

struct Ac3Header {
  int length = 0, flags = 0, rate = 0, bitRate = 0;
};

// The first frame at or after p, within [start, last], that fits before last and (when
// rate != 0) has that sample rate; null when there is none. Bytes that are no such frame
// are passed over one at a time.
const uint8_t* FindAc3Frame(const uint8_t* p, const uint8_t* start, const uint8_t* last, int rate,
                            Ac3Header* h);

}  // namespace lyra
