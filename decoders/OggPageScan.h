#pragma once
// Page checks of an Ogg file that the library does not make itself. Its seeking and its
// length go wrong on files put together wrongly (pages of a stream that never began, a
// stream going on after a later link began, pages repeated or out of order), and a chain
// whose links share a serial number looks like one long link to it. Only the head of the
// file is checked at open, so that opening costs the same for any length; beyond it,
// FindLinkStart finds the next link in the bytes the library reads anyway.
#include <cstddef>
#include <cstdint>

#include "decoders/OggFlacSource.h"

namespace lyra {

struct OggHead {
  // Every logical stream begins with its first page and its pages lie within its own link
  // of the chain, in page order, with granule positions that never go back. A first page
  // of a serial number an earlier link used begins that link's own stream.
  bool ordered = true;
  size_t audioStart = 0;  // the first page that is not a first page (the size when none)
  size_t secondLink = 0;  // where the chain's second link begins (the size when not seen)
  size_t next = 0;        // the first page after the checked head (the size at the end)
  uint32_t audioPages = 0;     // pages from audioStart up to next, in the first link
  uint32_t audioSequence = 0;  // page number of the page at audioStart
};

// Bytes of the head that ScanOggHead checks (the page that crosses the mark included).
inline constexpr size_t kOggHeadBytes = size_t{1} << 20;

// Checks the pages that begin in the first `window` bytes. Pages are found as the library
// finds them: at any offset, with a valid checksum. Lost pages (gaps) are allowed.
OggHead ScanOggHead(const uint8_t* data, size_t size, size_t window = kOggHeadBytes);

// The offset of the first valid page in [from, to) that is the first page of a stream
// (a link's start), or `size` when there is none. Pages may run on past `to`.
size_t FindLinkStart(const uint8_t* data, size_t size, size_t from, size_t to);

// The first page of a stream at or after `from` that is a link's start, walking from page
// to page (checksums only where a page is a candidate or sync is lost); `size` when none.
size_t WalkToLinkStart(const uint8_t* data, size_t size, size_t from);

// True when the end of the file cannot belong to the first link of one stream as its
// head describes it: a link starts in the last kOggHeadBytes, or the last page's number is
// well below what a single link of this file's size would reach (a chain whose links
// share a serial number). A false alarm costs only a WalkToLinkStart.
bool OggTailSuggestsChain(const uint8_t* data, size_t size, const OggHead& head);

// Copies up to `want` bytes from src's read address into buffer (the caller advances it) for a
// library that must see only the first link. While `watching`, the next link is looked for
// in these bytes (and in a page header the previous read cut, but not before audioStart):
// once found, src's reads end there and watching stops.
size_t CopyWithinFirstLink(OggFlacSource& src, size_t audioStart, bool& watching, void* buffer, size_t want);

// The page checksum (polynomial 0x04c11db7, no reflection, zero start).
uint32_t OggPageCrc(const uint8_t* data, size_t size);

}  // namespace lyra
