#pragma once
// A header walk through a long file (a length scan, the frame index, a seek that counts
// frames) would leave every page it touched in the process's resident set: a 5 h file
// would cost its whole size. Walking through a block the source marked as a file mapping
// (BlockQueue::MarkFileMapped), the walker reports how far it got and the pages behind it
// are dropped every kStride bytes. Elsewhere (the caller's own memory) it does nothing.
//
// A plain value: copied along with the scan state that holds it.
#include <cstdint>

#include "decoders/BlockQueue.h"
#include "platform/PageDrop.h"

namespace lyra {

class PageTrail {
 public:
  // Bytes walked between two drops, and bytes kept behind the walk (the frame being
  // looked at and a little before it are touched again at once).
  static constexpr uintptr_t kStride = 1u << 20;
  static constexpr uintptr_t kKeep = 64u << 10;

  PageTrail() = default;
  // Active when `from` lies in the source's mapping.
  PageTrail(const BlockQueue* source, const uint8_t* from) {
    if (source && source->MappedBegin() && from >= source->MappedBegin() && from < source->MappedEnd()) {
      end_ = source->MappedEnd();
      mark_ = from;
    }
  }

  // The walk has reached p (a file address; addresses outside the mapping are ignored).
  void Reached(const uint8_t* p) {
    if (!mark_ || p < mark_ || p >= end_) return;
    if (static_cast<uintptr_t>(p - mark_) < kStride) return;
    // On a 64 KiB boundary (a whole number of pages), so the next drop starts on a page.
    const uint8_t* until = mark_ + ((reinterpret_cast<uintptr_t>(p - kKeep) & ~(kKeep - 1)) -
                                    reinterpret_cast<uintptr_t>(mark_));
    DropMappedPages(mark_, until);
    mark_ = until;
  }

 private:
  const uint8_t* end_ = nullptr;
  const uint8_t* mark_ = nullptr;  // the pages from here on are not dropped yet
};

}  // namespace lyra
