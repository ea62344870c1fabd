#pragma once
// What the tag reader hands the engine: the texts of one tag (UTF-8), the ReplayGain
// values when the file has them, and the chosen picture's bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace lyra {

// Which tag a read takes. Any other value reads as kTagBest.
enum class TagKind : int32_t {
  kId3v1 = 0,  // the 128-byte tag at the end (MPEG and AAC files)
  kId3v2 = 1,  // the ID3v2 tag (MPEG, AAC, WAVE "id3 " chunk)
  kBest = 2,   // ID3v2, then APE, then Vorbis comments, then WAVE INFO/DISP, then ID3v1
};

struct TagSet {
  std::string title, artist, album, year, comment, genre, track;
  // ReplayGain in dB and as linear peak; valid only where the flag is set.
  bool hasTrackGain = false, hasAlbumGain = false;
  double trackGain = 0, trackPeak = 0, albumGain = 0, albumPeak = 0;
};

struct TagPicture {
  std::vector<uint8_t> bytes;  // the encoded image as stored in the tag
  std::string mime;
  int32_t type = -1;           // the ID3v2/FLAC picture type (3 = front cover), -1 none
};

}  // namespace lyra
