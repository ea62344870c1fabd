#pragma once
// The source's first block as the decoders read it: an address and its byte count, so a
// mapped file up to 4 GiB - 1 is read whole.
#include <cstdint>

#include "decoders/BlockQueue.h"

namespace lyra {

// False when there is no source, no block or an empty one.
inline bool FrontBlock(const BlockQueue* source, const uint8_t** start, uint64_t* size) {
  uint32_t n = 0;
  *start = nullptr;
  *size = 0;
  if (!source || !source->PeekFront(start, &n) || !*start || n == 0) return false;
  *size = n;
  return true;
}

}  // namespace lyra
