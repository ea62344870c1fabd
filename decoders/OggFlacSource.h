#pragma once
// The mapped file as the codec libraries read it through their callbacks: a window over
// the engine's block with a read address. Nothing is copied except into the buffers the
// libraries hand us.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lyra {

struct OggFlacSource {
  const uint8_t* start = nullptr;
  const uint8_t* last = nullptr;  // start + size - 1
  const uint8_t* read = nullptr;
  size_t size = 0;

  void Reset(const uint8_t* s, size_t n) {
    start = s;
    size = n;
    last = n ? s + n - 1 : s;
    read = s;
  }
  void Clear() { *this = OggFlacSource{}; }
  // Reads end at offset `at` (at least one byte in); seeking still reaches the whole size.
  void EndReadsAt(size_t at) { last = start + at - 1; }
  bool AtEnd() const { return !start || size == 0 || read > last; }
  size_t Left() const { return AtEnd() ? 0 : static_cast<size_t>(last - read) + 1; }
  uint64_t ReadEnd() const { return start ? static_cast<uint64_t>(last - start) + 1 : 0; }
  uint64_t Offset() const { return static_cast<uint64_t>(read - start); }

  // Copies up to n bytes from the read address; the caller advances it as its library expects.
  size_t Copy(void* destination, size_t n) {
    size_t k = Left() < n ? Left() : n;
    if (k) std::memcpy(destination, read, k);
    return k;
  }
  // False when the offset lies beyond the end (the end itself is a valid place).
  bool SeekTo(uint64_t offset) {
    if (!start || offset > size) return false;
    read = start + offset;
    return true;
  }
  // A seek as stdio's fseek takes it: 0 on success, -1 for another origin, an offset
  // before the start or beyond the end.
  int SeekFrom(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = static_cast<int64_t>(Offset()); break;
      case SEEK_END: base = static_cast<int64_t>(size); break;
      default: return -1;
    }
    if (offset < 0 ? offset < -base : offset > INT64_MAX - base) return -1;
    return SeekTo(static_cast<uint64_t>(base + offset)) ? 0 : -1;
  }
};

}  // namespace lyra
