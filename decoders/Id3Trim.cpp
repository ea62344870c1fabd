#include "decoders/Id3Trim.h"

#include <cstring>

#include "decoders/BlockQueue.h"

namespace lyra {

namespace {
constexpr size_t kId3v1Bytes = 128;
constexpr size_t kId3v2HeaderBytes = 10;
// Bytes a frame needs behind the sync before it is taken for one.
constexpr size_t kFrameRoom = 24;

// The whole size of the ID3v2 tag that [p, p + n) starts with, header included; 0 when
// it starts with none.
size_t Id3v2Size(const uint8_t* p, size_t n) {
  // The tag's size is four 7-bit bytes; a set top bit means it is no ID3v2 header.
  if (n > kId3v2HeaderBytes && std::memcmp(p, "ID3", 3) == 0 && p[6] < 0x80 && p[7] < 0x80 && p[8] < 0x80 &&
      p[9] < 0x80)
    return (size_t{p[6]} << 21 | size_t{p[7]} << 14 | size_t{p[8]} << 7 | size_t{p[9]}) + kId3v2HeaderBytes;
  return 0;
}

}  // namespace

void TrimId3Tags(const uint8_t** start, size_t* size, Id3v2Skip rule) {
  const uint8_t* p = *start;
  size_t n = *size;
  if (n > kId3v1Bytes && std::memcmp(p + n - kId3v1Bytes, "TAG", 3) == 0) n -= kId3v1Bytes;
  if (const size_t len = Id3v2Size(p, n)) {
    const bool skip = rule == Id3v2Skip::kInsideData
                          ? len < n
                          : n > len + kFrameRoom && p[len] == 0xFF && (p[len + 1] & 0xE0) == 0xE0;
    if (skip) {
      p += len;
      n -= len;
    }
  }
  *start = p;
  *size = n;
}

bool SkipQueuedId3v2(BlockQueue* source, uint8_t* window, uint32_t capacity, uint32_t* n) {
  const size_t len = Id3v2Size(window, *n);
  if (!len) return true;
  if (source->TotalBytes() <= len || !source->Skip(static_cast<uint32_t>(len))) return false;
  *n = source->Peek(window, capacity);
  return true;
}

}  // namespace lyra
