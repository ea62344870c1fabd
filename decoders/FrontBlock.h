#pragma once
// The source's first block as the decoders read it: an address and a 64-bit byte count, in
// whatever width the queue counts, so a mapped file up to 4 GiB - 1 is read whole.
#include <cstdint>

#include "decoders/BlockQueue.h"

namespace lyra {

namespace front_block_detail {
template <typename R, typename C, typename A, typename S>
S SizeOf(R (C::*)(A, S*) const);
}  // namespace front_block_detail

// False when there is no source, no block or an empty one.
inline bool FrontBlock(const BlockQueue* source, const uint8_t** start, uint64_t* size) {
  using Size = decltype(front_block_detail::SizeOf(&BlockQueue::PeekFront));
  Size n = 0;
  *start = nullptr;
  *size = 0;
  if (!source || !source->PeekFront(start, &n) || !*start || n <= 0) return false;
  *size = static_cast<uint64_t>(n);
  return true;
}

}  // namespace lyra
