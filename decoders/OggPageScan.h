#pragma once
// A pass over the pages of an Ogg file before the library sees it. The library's seeking
// corrupts its own stream state on files put together wrongly (pages of a stream that
// never began, a stream going on after a later link began, pages repeated or out of
// order), so such files are refused up front.
#include <cstddef>
#include <cstdint>

namespace lyra {

// True when every logical stream begins with its first page and its pages lie within its
// own link of the chain, in page order, with granule positions that never go back. Pages are found as the library finds
// them: at any offset, with a valid checksum. Lost pages (gaps) are allowed.
bool OggLinksAreOrdered(const uint8_t* data, size_t size);

// The page checksum (polynomial 0x04c11db7, no reflection, zero start).
uint32_t OggPageCrc(const uint8_t* data, size_t size);

}  // namespace lyra
