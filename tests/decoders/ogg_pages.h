#pragma once
// Byte-level tools for shaping Ogg files in the decoder tests.
#include <cstdint>
#include <cstring>
#include <vector>

namespace lyra::test {

// Ogg page checksum (polynomial 0x04c11db7, no reflection, zero start).
inline uint32_t OggCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<uint32_t>(p[i]) << 24;
    for (int b = 0; b < 8; ++b) c = c & 0x80000000u ? (c << 1) ^ 0x04c11db7u : c << 1;
  }
  return c;
}

struct OggPage {
  size_t offset, length;
};

// The complete pages of an Ogg file, in order.
inline std::vector<OggPage> OggPages(const std::vector<uint8_t>& b) {
  std::vector<OggPage> pages;
  size_t i = 0;
  while (i + 27 <= b.size() && std::memcmp(&b[i], "OggS", 4) == 0) {
    size_t segs = b[i + 26];
    if (i + 27 + segs > b.size()) break;
    size_t len = 27 + segs;
    for (size_t s = 0; s < segs; ++s) len += b[i + 27 + s];
    if (i + len > b.size()) break;
    pages.push_back({i, len});
    i += len;
  }
  return pages;
}

// Sets a page's granule position and fixes its checksum.
inline void SetGranule(std::vector<uint8_t>& b, const OggPage& p, int64_t granule) {
  for (int k = 0; k < 8; ++k) b[p.offset + 6 + k] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * k));
  for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = 0;
  uint32_t crc = OggCrc(&b[p.offset], p.length);
  for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = static_cast<uint8_t>(crc >> (8 * k));
}

// Recomputes the checksum of every page that still parses, so that damage inside the
// pages reaches the codec instead of being dropped by the container.
inline void FixOggCrcs(std::vector<uint8_t>& b) {
  for (const OggPage& p : OggPages(b)) {
    for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = 0;
    uint32_t crc = OggCrc(&b[p.offset], p.length);
    for (int k = 0; k < 4; ++k) b[p.offset + 22 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
}

}  // namespace lyra::test
