#pragma once
// A 16-bit stereo PCM WAVE shaped by hand, for rates and contents no tool writes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lyra::test {

// frames: one 32-bit word each, the left sample in the low half.
inline std::vector<uint8_t> StereoWave16(uint32_t rate, const std::vector<uint32_t>& frames) {
  const uint32_t n = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> b;
  b.reserve(44 + size_t{n} * 4);
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  put(36 + n * 4, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(rate, 4);
  put(rate * 4, 4);
  put(4, 2);
  put(16, 2);
  tag("data");
  put(n * 4, 4);
  for (uint32_t f : frames) put(f, 4);
  return b;
}

}  // namespace lyra::test
