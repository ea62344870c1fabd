#pragma once
// The information frame at the start of an MPEG audio stream: Xing/Info with the LAME
// extension, or VBRI. Read from the first frame's ancillary data after libmad decoded it.
#include <cstddef>
#include <cstdint>

struct mad_stream;
struct mad_header;

namespace lyra::mp3 {

enum InfoTagFlags : uint32_t {
  kTagXing = 0x1,       // Xing/Info fields read
  kTagLame = 0x2,       // LAME extension read and its CRC matched
  kTagVbri = 0x4,       // VBRI header read
  kTagXingMagic = 0x100 // the magic was "Xing" (not "Info")
};

enum XingFlags : uint32_t { kXingFrames = 0x1, kXingBytes = 0x2, kXingToc = 0x4, kXingQuality = 0x8 };

struct InfoTag {
  uint32_t flags = 0;
  uint32_t xingFlags = 0;
  uint32_t xingFrames = 0;
  uint32_t xingBytes = 0;
  uint8_t toc[100] = {};
  uint32_t xingQuality = 0;
  uint32_t lameRevision = 0;
  uint32_t lameDelay = 0;
  uint32_t lamePadding = 0;
  uint32_t vbriDelay = 0;
  uint32_t vbriBytes = 0;
  uint32_t vbriFrames = 0;
  char encoder[21] = {};
};

// CRC-16/ARC: polynomial 0x8005 reflected, initial value 0.
uint16_t Crc16Arc(const uint8_t* data, size_t n);

// Reads the tag of the frame libmad just decoded from `stream` (its this_frame and
// ancillary pointers). Returns true when a tag was found; `tag` is cleared first.
bool ReadInfoTag(const mad_stream& stream, const mad_header& header, InfoTag& tag);

}  // namespace lyra::mp3
