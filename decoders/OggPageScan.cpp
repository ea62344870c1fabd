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

bool OggLinksAreOrdered(const uint8_t* data, size_t size) {
  struct Stream {
    uint32_t link;       // index of the chain link the stream belongs to
    uint32_t sequence;   // last page number
    int64_t granule;     // last granule position that was set, -1 before one
  };
  std::unordered_map<uint32_t, Stream> streams;
  uint32_t link = 0;
  bool dataSeen = false;  // a page other than a first page since the link began
  size_t i = 0;
  while (i + kHeaderSize <= size) {
    if (std::memcmp(data + i, "OggS", 4) != 0 || data[i + 4] != 0) {
      ++i;
      continue;
    }
    size_t segments = data[i + 26];
    size_t length = kHeaderSize + segments;
    if (i + length > size) break;
    for (size_t s = 0; s < segments; ++s) length += data[i + kHeaderSize + s];
    if (i + length > size || OggPageCrc(data + i, length) != Le32(data + i + 22)) {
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
      ++link;
      dataSeen = false;
    }
    if (!first) dataSeen = true;
    auto it = streams.find(serial);
    if (it == streams.end()) {
      // Every stream starts with its first page; pages of a stream that never began are
      // foreign matter.
      if (!first) return false;
      streams.emplace(serial, Stream{link, sequence, granule});
    } else {
      Stream& st = it->second;
      // A stream of an earlier link, a page repeated or out of order, or time running
      // backwards: the file was put together wrongly.
      if (st.link != link || sequence <= st.sequence) return false;
      if (granule != -1) {
        if (granule < st.granule) return false;
        st.granule = granule;
      }
      st.sequence = sequence;
    }
    i += length;
  }
  return true;
}

}  // namespace lyra
