#pragma once
// The gapless information of an MP4 audio track, read from the file's own boxes: the
// first edit of the track's edit list (moov/trak/edts/elst), else the iTunSMPB text.
#include <cstddef>
#include <cstdint>

namespace lyra {

struct Mp4Trim {
  bool present = false;
  double priming = 0;  // samples at the start that are not part of the sound, in seconds x rate below
  double length = 0;   // samples of the sound
};

// The edit list of track `trackId` in the bytes, in samples at `rate`; present = false when
// the track has none (or only empty edits). Reads within [data, data + size) only.
Mp4Trim ReadEditList(const uint8_t* data, size_t size, uint32_t trackId, double rate);

// " 00000000 PPPPPPPP EEEEEEEE LLLLLLLLLLLLLLLL ..." (hex): priming, padding, length.
Mp4Trim ParseItunSmpb(const char* text);

}  // namespace lyra
