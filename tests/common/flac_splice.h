#pragma once
// A FLAC stream whose rate or channels change part way: the frames of `tail` appended to
// the whole of `head` (what a careless concatenation of two files gives).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lyra::test {

// Offset of the first frame of a native FLAC file (after its metadata blocks); 0 when
// the blocks run past the end.
inline size_t FlacFirstFrame(const std::vector<uint8_t>& b) {
  size_t at = 4;
  while (at + 4 <= b.size()) {
    const bool last = b[at] & 0x80;
    at += 4 + (static_cast<size_t>(b[at + 1]) << 16 | static_cast<size_t>(b[at + 2]) << 8 | b[at + 3]);
    if (last) return at <= b.size() ? at : 0;
  }
  return 0;
}

inline std::vector<uint8_t> SpliceFlac(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> out = head;
  const size_t frames = FlacFirstFrame(tail);
  if (frames) out.insert(out.end(), tail.begin() + static_cast<long>(frames), tail.end());
  return out;
}

}  // namespace lyra::test
