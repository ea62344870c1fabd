#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace lyra::test {

// Writes a 16-bit stereo WAVE to path: left a tone centred on bin 40 of a 512-point
// analysis, right silent. Returns path.
inline std::string WriteToneWave(const std::string& path, uint32_t rate, uint32_t seconds) {
  const uint32_t frames = rate * seconds;
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + frames * 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(frames * 4);
  const double f = 40.0 * rate / 512.0;
  for (uint32_t i = 0; i < frames; ++i) {
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(28000 * std::sin(2 * M_PI * f * i / rate)))));
    u16(0);
  }
  WriteFileBytes(path, b);
  return path;
}

}  // namespace lyra::test
