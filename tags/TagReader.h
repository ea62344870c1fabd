#pragma once
// Tag and cover reading over a whole file's bytes (TagLib underneath, through a
// read-only stream over the caller's memory, so nothing is copied but the texts).
//
// Texts come out as UTF-8. Bytes of legacy 8-bit fields (ID3v1, ID3v2 frames marked
// Latin-1, WAVE INFO and DISP) that are not Latin-1 in practice are common: when such a
// field is valid UTF-8 it is read as UTF-8, else when it looks like GB2312 Chinese (only
// pairs of bytes at 0xA1 and above, as Chinese taggers write) and decodes completely as
// GB18030 as GB18030, else as Latin-1. Damaged UTF-8 and UTF-16 are repaired (U+FFFD).
//
// Bounded: every tag and frame is capped (tags/Id3v2Bounds.h), tags at the edges of
// MPEG, AAC and AC-3 files are read by offset (never a search of the whole file), and
// no exception leaves the library (a tag that cannot be read reads as absent).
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
// Vorbis, 3 WAVE, 5 FLAC, 6 FLAC in Ogg, 8 AAC, 10 Opus, 11 MP4, 12 the general decoder's
// WavPack, APE, Musepack, AIFF, TTA and WMA). With `picture` non-null the first
// front cover (else the first picture) is copied out as well. False when the file has
// no such tag (or the format has no tags). fileMapped: data is a read-only file mapping
// whose pages a long search may drop behind it (platform/PageDrop.h).
bool ReadFileTagSet(const uint8_t* data, size_t size, int formatCode, TagKind kind,
                    TagSet* tags, TagPicture* picture, bool fileMapped = false);

// Legacy 8-bit text to UTF-8 by the rule above.
std::string LegacyTextToUtf8(const uint8_t* bytes, size_t count);

}  // namespace lyra
