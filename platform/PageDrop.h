#pragma once
// Dropping pages of a read-only file mapping from the process's resident set. The data
// never changes: the pages stay in the page cache and come back on the next read at the
// cost of a minor fault. Never call it on memory that is not such a mapping (anonymous
// memory would read as zeros afterwards).
#include <cstddef>
#include <cstdint>

namespace lyra {

// Drops the whole pages inside [begin, end); a part page at either edge stays.
void DropMappedPages(const void* begin, const void* end);

}  // namespace lyra
