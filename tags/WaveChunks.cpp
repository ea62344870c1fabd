/*
 * Walks the top-level chunks of a RIFF/WAVE image in memory, either to locate one by id or to
 * decode the DISP title. Both walks start after the 12-byte header and are bounded by the buffer,
 * not by the RIFF size field. FindWaveChunk hands out pointers into the caller's data, which must
 * outlive them.
 */
#include "tags/WaveChunks.h"

#include <cstring>

#include "tags/TagReader.h"

namespace lyra {

namespace {
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint32_t kDispText = 1;  // CF_TEXT: NUL-terminated 8-bit text
}  // namespace

bool FindWaveChunk(const uint8_t* data, size_t size, const char* id, const char* listType,
                   const uint8_t** body, size_t* length) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    const uint32_t len = Le32(data + pos + 4);
    const size_t start = pos + 8;
    // Clamped to the bytes held, so a chunk cut short is still returned with what is there.
    const size_t n = len < size - start ? len : size - start;
    if (std::memcmp(data + pos, id, 4) == 0) {
      if (!listType) {
        *body = data + start;
        *length = n;
        return true;
      }
      // A list of another type is passed over and the walk goes on to the next chunk.
      if (n >= 4 && std::memcmp(data + start, listType, 4) == 0) {
        *body = data + start + 4;
        *length = n - 4;
        return true;
      }
    }
    if (len > size - start) break;
    // An odd body has a pad byte its length leaves out: start 20 and length 5 put the next header
    // at 26.
    pos = start + len + (len & 1);
  }
  return false;
}

std::string ReadWaveDisplayText(const uint8_t* data, size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return {};
  size_t pos = 12;
  while (pos + 8 <= size) {
    uint32_t len = Le32(data + pos + 4);
    size_t body = pos + 8;
    size_t avail = size - body;
    if (std::memcmp(data + pos, "DISP", 4) == 0 && len >= 4 && avail >= 4) {
      // Both len and avail are at least 4 here, so n - 4 below cannot wrap.
      size_t n = len < avail ? len : avail;
      if (Le32(data + body) != kDispText) return {};
      const uint8_t* text = data + body + 4;
      size_t count = 0;
      while (count < n - 4 && text[count] != 0) ++count;
      return LegacyTextToUtf8(text, count);
    }
    if (len > avail) break;
    pos = body + len + (len & 1);  // chunks are padded to even sizes
  }
  return {};
}

}  // namespace lyra
