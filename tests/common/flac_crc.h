#pragma once
// The two checksums of a FLAC frame, for tests that shape frames by hand.
#include <cstddef>
#include <cstdint>

namespace lyra::test {

// CRC-8 (polynomial 0x07) of a frame header.
inline uint8_t FlacCrc8(const uint8_t* p, size_t n) {
  uint8_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
  }
  return c;
}

// CRC-16 (polynomial 0x8005) of a whole frame.
inline uint16_t FlacCrc16(const uint8_t* p, size_t n) {
  uint16_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
  }
  return c;
}

}  // namespace lyra::test
