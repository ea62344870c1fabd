#pragma once
// Vorbis comments (native FLAC, Ogg Vorbis, Ogg FLAC) read by our own parser, so a
// field with a bad UTF-8 byte is repaired (U+FFFD) instead of being dropped, and FLAC
// metadata blocks walked by their headers (an ID3v2 tag in front of "fLaC" is
// skipped by its declared size, never parsed).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lyra {

struct VorbisFields {
  // Keys upper-cased (ASCII), values valid UTF-8, in the order stored.
  std::map<std::string, std::vector<std::string>> fields;
  // Raw METADATA_BLOCK_PICTURE structures (base64 decoded), in the order stored.
  std::vector<std::vector<uint8_t>> pictures;
};

// The comment packet body (after any "\x03vorbis" or block header). False when damaged
// before the first field; fields after a damaged length are lost, the earlier kept.
bool ParseVorbisComment(const uint8_t* data, size_t size, VorbisFields* out);

// The blocks of a native FLAC file: its VORBIS_COMMENT into *comment (when present)
// and each PICTURE block's body into *pictures. False when data is no FLAC stream.
bool ReadFlacBlocks(const uint8_t* data, size_t size, VorbisFields* comment, bool* hasComment);

// The first value of key, the values joined with " " as TagLib does, or "".
std::string FieldText(const VorbisFields& f, const char* key);

}  // namespace lyra
