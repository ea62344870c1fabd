#include "platform/PageDrop.h"

#include <sys/mman.h>
#include <unistd.h>

namespace lyra {

void DropMappedPages(const void* begin, const void* end) {
  static const uintptr_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<uintptr_t>(p) : uintptr_t{4096};
  }();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (to <= from) return;
  // A hint as far as the caller is concerned: failing it changes nothing but memory.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace lyra
