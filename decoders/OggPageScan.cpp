#include "decoders/OggPageScan.h"

#include <array>
#include <cstring>
#include <unordered_map>

namespace lyra {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? (r << 1) ^ 0x04c11db7u : r << 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr size_t kHeaderSize = 27;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The length of a valid page at i (capture pattern, version 0, whole, checksum right), else 0.
size_t PageAt(const uint8_t* data, size_t size, size_t i) {
  if (size - i < kHeaderSize || std::memcmp(data + i, "OggS", 4) != 0 || data[i + 4] != 0) return 0;
  const size_t segments = data[i + 26];
  size_t length = kHeaderSize + segments;
  if (size - i < length) return 0;
  for (size_t s = 0; s < segments; ++s) length += data[i + kHeaderSize + s];
  if (size - i < length || OggPageCrc(data + i, length) != Le32(data + i + 22)) return 0;
  return length;
}

}  // namespace

uint32_t OggPageCrc(const uint8_t* data, size_t size) {
  uint32_t c = 0;
  for (size_t i = 0; i < size; ++i) {
    // The checksum field itself counts as zero.
    uint8_t byte = i >= 22 && i < 26 ? 0 : data[i];
    c = (c << 8) ^ kCrcTable[((c >> 24) ^ byte) & 0xff];
  }
  return c;
}

OggHead ScanOggHead(const uint8_t* data, size_t size, size_t window) {
  struct Stream {
    uint32_t link;       // index of the chain link the stream belongs to
    uint32_t sequence;   // last page number
    int64_t granule;     // last granule position that was set, -1 before one
  };
  OggHead head;
  head.audioStart = head.secondLink = size;
  std::unordered_map<uint32_t, Stream> streams;
  uint32_t link = 0;
  bool dataSeen = false;  // a page other than a first page since the link began
  size_t i = 0;
  while (i < window && i < size) {
    head.next = i + 1;
    const size_t length = PageAt(data, size, i);
    if (!length) {
      ++i;
      continue;
    }
    const uint32_t serial = Le32(data + i + 14);
    const uint32_t sequence = Le32(data + i + 18);
    const int64_t granule = static_cast<int64_t>(static_cast<uint64_t>(Le32(data + i + 6)) |
                                                 static_cast<uint64_t>(Le32(data + i + 10)) << 32);
    const bool first = (data[i + 5] & 2) != 0;
    if (first && dataSeen) {
      // A new link of the chain begins; the streams of the one before are over.
      if (link == 0) head.secondLink = i;
      ++link;
      dataSeen = false;
    }
    if (!first) {
      dataSeen = true;
      if (head.audioStart == size) {
        head.audioStart = i;
        head.audioSequence = sequence;
      }
      if (link == 0) ++head.audioPages;
    }
    auto it = streams.find(serial);
    if (first && (it == streams.end() || it->second.link != link)) {
      // Every stream starts with its first page, also one that reuses the serial number
      // of a stream of an earlier link.
      streams[serial] = Stream{link, sequence, granule};
    } else if (it == streams.end()) {
      // Pages of a stream that never began are foreign matter.
      head.ordered = false;
      return head;
    } else {
      Stream& st = it->second;
      // A stream of an earlier link, a page repeated or out of order, or time running
      // backwards: the file was put together wrongly.
      if (st.link != link || sequence <= st.sequence || (granule != -1 && granule < st.granule)) {
        head.ordered = false;
        return head;
      }
      if (granule != -1) st.granule = granule;
      st.sequence = sequence;
    }
    i += length;
    head.next = i;
  }
  if (i >= size) head.next = size;
  return head;
}

size_t WalkToLinkStart(const uint8_t* data, size_t size, size_t from) {
  size_t i = from;
  while (i < size) {
    if (size - i >= kHeaderSize && std::memcmp(data + i, "OggS", 4) == 0 && data[i + 4] == 0 &&
        size - i >= kHeaderSize + data[i + 26]) {
      const size_t segments = data[i + 26];
      size_t length = kHeaderSize + segments;
      for (size_t s = 0; s < segments; ++s) length += data[i + kHeaderSize + s];
      if ((data[i + 5] & 2) != 0 && PageAt(data, size, i)) return i;
      if (length <= size - i) {
        i += length;
        continue;
      }
    }
    // Lost sync: the next page the library would accept.
    size_t next = i + 1;
    while (next < size && !PageAt(data, size, next)) {
      const void* hit = std::memchr(data + next + 1, 'O', size - next - 1);
      next = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : size;
    }
    i = next;
  }
  return size;
}

bool OggTailSuggestsChain(const uint8_t* data, size_t size, const OggHead& head) {
  if (head.next >= size || head.audioStart >= head.next || head.audioPages == 0) return false;
  const size_t tail = size - head.next > kOggHeadBytes ? size - kOggHeadBytes : head.next;
  if (FindLinkStart(data, size, tail, size) < size) return true;
  // The last page, as the library finds it from the end.
  const size_t back = size - head.next > 65536 ? size - 65536 : head.next;
  for (size_t i = size - kHeaderSize + 1; i-- > back;) {
    if (data[i] != 'O' || !PageAt(data, size, i)) continue;
    const uint32_t pages = Le32(data + i + 18) - head.audioSequence;
    // Pages of one link are much alike in size; a last page number under 3/4 of what the
    // head's page size gives for the whole file means the file holds more than this link.
    const double expected = static_cast<double>(head.audioPages) * static_cast<double>(size - head.audioStart) /
                            static_cast<double>(head.next - head.audioStart);
    return static_cast<double>(pages) < 0.75 * expected;
  }
  return false;
}

size_t FindLinkStart(const uint8_t* data, size_t size, size_t from, size_t to) {
  if (to > size) to = size;
  size_t i = from;
  while (i < to) {
    const void* hit = std::memchr(data + i, 'O', to - i);
    if (!hit) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    // The flags byte says "first page" before the checksum is worth computing.
    if (size - i >= kHeaderSize && (data[i + 5] & 2) != 0 && PageAt(data, size, i)) return i;
    ++i;
  }
  return size;
}

size_t CopyWithinFirstLink(OggFlacSource& src, size_t audioStart, bool& watching, void* buffer, size_t want) {
  if (src.AtEnd()) return 0;
  if (watching) {
    const size_t at = static_cast<size_t>(src.Offset());
    const size_t end = at + (want < src.Left() ? want : src.Left());
    size_t from = at > kHeaderSize ? at - kHeaderSize : 0;
    if (from < audioStart + 1) from = audioStart + 1;
    const size_t next = FindLinkStart(src.start, src.size, from, end);
    if (next < end) {
      watching = false;
      src.EndReadsAt(next > at ? next : at);
      if (next <= at) return 0;
    }
  }
  return src.Copy(buffer, want);
}

}  // namespace lyra
