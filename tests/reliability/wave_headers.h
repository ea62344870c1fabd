#pragma once
// Hand-made WAVE headers and sparse files for the tests of hostile and huge files.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace lyra::test {

inline void Le16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void Le32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A 16-bit stereo PCM WAVE header claiming rate and dataBytes of sound.
inline std::vector<uint8_t> PcmWaveHeader(uint32_t rate, uint32_t dataBytes) {
  std::vector<uint8_t> h(44, 0);
  std::memcpy(h.data(), "RIFF", 4);
  Le32(h, 4, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Le32(h, 16, 16);
  Le16(h, 20, 1);
  Le16(h, 22, 2);
  Le32(h, 24, rate);
  Le32(h, 28, static_cast<uint32_t>(static_cast<uint64_t>(rate) * 4));
  Le16(h, 32, 4);
  Le16(h, 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  Le32(h, 40, dataBytes);
  return h;
}

// A file of size bytes that holds only head: the rest is a hole, no disk is used.
inline bool MakeSparse(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  if (!WriteFileBytes(path, head)) return false;
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace lyra::test
