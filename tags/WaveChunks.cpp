/*
 * Walks the chunks of a WAVE file held in memory; the first DISP chunk with room for a format word
 * settles the result.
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

std::string ReadWaveDisplayText(const uint8_t* data, size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return {};
  size_t pos = 12;
  while (pos + 8 <= size) {
    uint32_t len = Le32(data + pos + 4);
    size_t body = pos + 8;
    size_t avail = size - body;
    if (std::memcmp(data + pos, "DISP", 4) == 0 && len >= 4 && avail >= 4) {
      // A chunk cut off by the end of the data still yields the text that is there.
      size_t n = len < avail ? len : avail;
      if (Le32(data + body) != kDispText) return {};
      const uint8_t* text = data + body + 4;
      size_t count = 0;
      while (count < n - 4 && text[count] != 0) ++count;
      return LegacyTextToUtf8(text, count);
    }
    if (len > avail) break;
    // A length of 5 advances the walk by 6 past the body's start.
    pos = body + len + (len & 1);  // chunks are padded to even sizes
  }
  return {};
}

}  // namespace lyra
