#pragma once
// The length of a native FLAC stream whose STREAMINFO gives no total (what an encoder
// writing to a pipe leaves): read from the last frame's header, found from the end of the
// file and proven by the frame's checksum running exactly to the end. Costs a look at
// the file's last frames only, whatever its length.
#include <cstddef>
#include <cstdint>

namespace lyra {

struct FlacFrameHeader {
  bool variable = false;   // numbered by sample instead of by frame
  uint64_t number = 0;     // frame number (fixed block size) or first sample
  uint32_t blockSize = 0;  // samples per channel
  size_t headerBytes = 0;  // including its CRC-8
};

// The frame header at p (up to `left` bytes there), checked by its CRC-8; false when none.
bool ParseFlacFrameHeader(const uint8_t* p, size_t left, FlacFrameHeader* h);

// The total samples per channel of the stream whose first frame begins at firstFrame;
// 0 when the last frame cannot be proven (trailing bytes the frames do not account for,
// a damaged end). maxFrameBytes: STREAMINFO's largest frame, 0 when not given.
uint64_t FlacTotalFromLastFrame(const uint8_t* data, size_t size, size_t firstFrame, uint32_t maxFrameBytes);

}  // namespace lyra
