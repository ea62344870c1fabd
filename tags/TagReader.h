#pragma once
// Tag and cover reading over a whole file's bytes (TagLib underneath, through a
// read-only stream over the caller's memory, so nothing is copied but the texts).
//
// Texts come out as UTF-8. Bytes of legacy 8-bit fields (ID3v1, ID3v2 frames marked
// Latin-1, WAVE INFO and DISP) that are not Latin-1 in practice are common: when such a
// field is valid UTF-8 it is read as UTF-8, else when it decodes completely as GB18030
// (what Chinese taggers write) as GB18030, else as Latin-1.
//
// Threads: any thread; no state of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/TagSet.h"

namespace lyra {

// Largest picture the reader hands out; a larger one is treated as absent.
constexpr size_t kMaxPictureBytes = 16u << 20;

// Reads the tag `kind` of a file of the given engine format code (1 MPEG, 2 Ogg
// Vorbis, 3 WAVE, 5 FLAC, 6 FLAC in Ogg, 8 AAC, 10 Opus). With `picture` non-null the first
// front cover (else the first picture) is copied out as well. False when the file has
// no such tag (or the format has no tags).
bool ReadFileTagSet(const uint8_t* data, size_t size, int formatCode, TagKind kind,
                    TagSet* tags, TagPicture* picture);

// Legacy 8-bit text to UTF-8 by the rule above.
std::string LegacyTextToUtf8(const uint8_t* bytes, size_t count);

}  // namespace lyra
