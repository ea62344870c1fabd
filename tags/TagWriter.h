#pragma once
// Writing a tag set and a picture into a finished audio file (TagLib underneath): ID3v2.4
// in MP3, Vorbis comments (with the picture as a FLAC picture block) in Ogg Vorbis, FLAC
// and FLAC in Ogg, RIFF INFO in WAVE (texts only). Raw PCM and ADTS hold none.
//
// Threads: any thread; no state of its own.
#include <string>

#include "tags/TagSet.h"

namespace lyra {

// Whether files of the engine's format code hold tags at all (1 MPEG, 2 Ogg Vorbis,
// 3 WAVE, 5 FLAC, 6 FLAC in Ogg).
bool FormatHoldsTags(int formatCode);

// Writes the non-empty texts of `tags` (title, artist, album, year as the date, genre,
// track, comment), its ReplayGain values and, where the format holds one, the picture
// (null or empty: none) into the file at path. False when the file cannot be read as its
// format or not saved; true with nothing done for a format that holds no tags.
bool WriteFileTagSet(const std::string& path, int formatCode, const TagSet& tags, const TagPicture* picture);

}  // namespace lyra
