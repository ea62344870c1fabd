/*
 * Reads Vorbis comment bodies and FLAC metadata blocks from memory into a VorbisFields.
 * ReadFlacBlocks steps over leading ID3v2 tags, checks the stream marker and hands the comment
 * block to ParseVorbisComment; FieldText then looks up the result. Both readers add to the
 * structure they are given without clearing it, so a fresh read needs an empty one.
 */
#include "tags/VorbisComments.h"

#include <taglib/tbytevector.h>

#include <cstring>

#include "tags/Id3v2Bounds.h"
#include "tags/TextRepair.h"

namespace lyra {

namespace {
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint32_t kMaxFields = 1u << 16;
}  // namespace

bool ParseVorbisComment(const uint8_t* data, size_t size, VorbisFields* out) {
  if (size < 8) return false;
  const size_t vendor = Le32(data);
  // The 8 bytes are the vendor length and the field count, so a vendor of exactly size - 8 still
  // leaves the count readable.
  if (vendor > size - 8) return false;
  size_t pos = 4 + vendor;
  const uint32_t count = Le32(data + pos);
  pos += 4;
  for (uint32_t i = 0; i < count && i < kMaxFields && pos + 4 <= size; ++i) {
    const size_t len = Le32(data + pos);
    pos += 4;
    if (len > size - pos) break;
    const char* text = reinterpret_cast<const char*>(data + pos);
    pos += len;
    const void* eq = std::memchr(text, '=', len);
    // pos is already past this entry, so dropping one with no '=' or an empty key does not stop
    // the rest.
    if (!eq || eq == text) continue;
    const size_t keyLen = static_cast<const char*>(eq) - text;
    std::string key(text, keyLen);
    bool keyOk = true;
    for (char& c : key) {
      // Bytes from 0x80 up fail either way: as negative values where char is signed, by the upper
      // bound where it is not.
      if (c < 0x20 || c > 0x7D) keyOk = false;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (!keyOk) continue;
    const char* value = text + keyLen + 1;
    const size_t valueLen = len - keyLen - 1;
    if (key == "METADATA_BLOCK_PICTURE") {
      // Base64 makes 4 characters of 3 bytes, hence the scaled limit; testing it first avoids
      // decoding an oversized picture.
      if (valueLen > kMaxTagFrameBytes * 4 / 3 + 4) continue;
      TagLib::ByteVector raw = TagLib::ByteVector::fromBase64(
          TagLib::ByteVector(value, static_cast<unsigned>(valueLen)));
      if (!raw.isEmpty()) out->pictures.emplace_back(raw.begin(), raw.end());
      continue;
    }
    out->fields[key].push_back(RepairUtf8(value, valueLen));
  }
  return true;
}

bool ReadFlacBlocks(const uint8_t* data, size_t size, VorbisFields* comment, bool* hasComment) {
  *hasComment = false;
  size_t pos = 0;
  // ID3v2 tags some writers put in front, stacked or not.
  for (size_t extent; (extent = Id3v2TagExtent(data + pos, size - pos)) != 0;) {
    if (extent > size - pos) return false;
    pos += extent;
  }
  if (size - pos < 4 || std::memcmp(data + pos, "fLaC", 4) != 0) return false;
  pos += 4;
  for (bool last = false; !last && pos + 4 <= size;) {
    const uint8_t type = data[pos] & 0x7F;
    last = data[pos] & 0x80;
    // Big-endian, unlike the lengths inside the comment: 00 01 02 gives 258.
    const size_t len = (size_t{data[pos + 1]} << 16) | (size_t{data[pos + 2]} << 8) | data[pos + 3];
    pos += 4;
    if (len > size - pos) break;
    // A comment block that fails to parse leaves the flag false, so a later one is still tried.
    if (type == 4 && !*hasComment) {
      *hasComment = ParseVorbisComment(data + pos, len, comment);
    } else if (type == 6) {
      comment->pictures.emplace_back(data + pos, data + pos + len);
    } else if (type == 127) {
      break;
    }
    pos += len;
  }
  return true;
}

std::string FieldText(const VorbisFields& f, const char* key) {
  // The lookup is case-sensitive: key must be upper case, as the parser stores it.
  auto it = f.fields.find(key);
  if (it == f.fields.end()) return {};
  std::string out;
  for (const std::string& v : it->second) {
    if (!out.empty()) out += ' ';
    out += v;
  }
  return out;
}

}  // namespace lyra
