#pragma once
// Dropping pages of a read-only file mapping from the process's resident set. The data
// never changes: the pages stay in the page cache and come back on the next read at the
// cost of a minor fault. Never use it on memory that is not such a mapping (anonymous
// memory would read as zeros afterwards).
#include <cstddef>
#include <cstdint>

namespace lyra {

// Drops the whole pages inside [begin, end); a part page at either edge stays.
void DropMappedPages(const void* begin, const void* end);

// A walk through a long mapped file (a header scan, a frame index, a tag search) would
// leave every page it touched resident: a 5 h file would cost its whole size. The walker
// reports how far it got, and the pages behind it are dropped every kStride bytes.
// Inactive (does nothing) when default-made. A plain value.
class PageTrail {
 public:
  // Bytes walked between two drops, and bytes kept behind the walk (the frame being
  // looked at and a little before it are touched again at once).
  static constexpr uintptr_t kStride = 1u << 20;
  static constexpr uintptr_t kKeep = 64u << 10;

  PageTrail() = default;
  // Over the mapping [begin, end), from `from` on; inactive when from is outside it.
  PageTrail(const uint8_t* begin, const uint8_t* end, const uint8_t* from) {
    if (begin && from >= begin && from < end) {
      begin_ = begin;
      end_ = end;
      mark_ = from;
    }
  }

  // The walk has reached p. A position behind the trail starts it again there (a reader
  // that went back); one outside the mapping is ignored.
  void Reached(const uint8_t* p) {
    if (!mark_ || p < begin_ || p >= end_) return;
    if (p < mark_) {
      mark_ = p;
      return;
    }
    if (static_cast<uintptr_t>(p - mark_) < kStride) return;
    // On a 64 KiB boundary (a whole number of pages), so the next drop starts on a page.
    const uint8_t* until = mark_ + ((reinterpret_cast<uintptr_t>(p - kKeep) & ~(kKeep - 1)) -
                                    reinterpret_cast<uintptr_t>(mark_));
    DropMappedPages(mark_, until);
    mark_ = until;
  }

 private:
  const uint8_t* begin_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* mark_ = nullptr;  // the pages from here on are not dropped yet
};

}  // namespace lyra
