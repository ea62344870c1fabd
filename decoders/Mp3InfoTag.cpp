#include "decoders/Mp3InfoTag.h"

#include <mad.h>

#include <algorithm>
#include <cstring>

#include "decoders/Mp3Tables.h"

namespace lyra::mp3 {

namespace {

constexpr uint32_t Magic(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}
constexpr uint32_t kXing = Magic('X', 'i', 'n', 'g');
constexpr uint32_t kInfo = Magic('I', 'n', 'f', 'o');
constexpr uint32_t kLame = Magic('L', 'A', 'M', 'E');
constexpr uint32_t kVbri = Magic('V', 'B', 'R', 'I');

// A bit cursor that knows how many bits are left, over libmad's bit reader.
struct Bits {
  mad_bitptr ptr;
  long left;
  bool Take(unsigned n, uint32_t& v) {
    if (left < static_cast<long>(n)) return false;
    v = static_cast<uint32_t>(mad_bit_read(&ptr, n));
    left -= n;
    return true;
  }
  void Skip(unsigned n) {
    mad_bit_skip(&ptr, n);
    left -= n;
  }
};

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// VBRI sits at a fixed place in the frame, whatever the side information's size.
bool ReadVbri(const mad_stream& stream, InfoTag& tag) {
  const uint8_t* f = stream.this_frame;
  if (!f || stream.next_frame < f) return false;
  size_t frameBytes = static_cast<size_t>(stream.next_frame - f);
  if (frameBytes < kVbriOffset + kVbriHeaderBytes) return false;
  const uint8_t* v = f + kVbriOffset;
  if (Be(v, 4) != kVbri) return false;
  tag.vbriDelay = Be(v + 6, 2);
  tag.vbriBytes = Be(v + 10, 4);
  tag.vbriFrames = Be(v + 14, 4);
  tag.flags |= kTagXing | kTagVbri;
  return true;
}

bool ReadXingFields(Bits& b, InfoTag& tag) {
  uint32_t v = 0;
  if (!b.Take(32, tag.xingFlags)) return false;
  if ((tag.xingFlags & kXingFrames) && !b.Take(32, tag.xingFrames)) return false;
  if ((tag.xingFlags & kXingBytes) && !b.Take(32, tag.xingBytes)) return false;
  if (tag.xingFlags & kXingToc) {
    if (b.left < 800) return false;
    for (auto& t : tag.toc) {
      b.Take(8, v);
      t = static_cast<uint8_t>(v);
    }
  }
  if ((tag.xingFlags & kXingQuality) && !b.Take(32, tag.xingQuality)) return false;
  return true;
}

void ClearXing(InfoTag& tag) {
  tag.xingFlags = tag.xingFrames = tag.xingBytes = tag.xingQuality = 0;
  std::memset(tag.toc, 0, sizeof tag.toc);
}

uint32_t LameCrcLength(const mad_header& h) {
  bool mpeg1 = !(h.flags & (MAD_FLAG_LSF_EXT | MAD_FLAG_MPEG_2_5_EXT));
  bool mono = h.mode == MAD_MODE_SINGLE_CHANNEL;
  if (mpeg1) return mono ? kLameCrcMpeg1Mono : kLameCrcMpeg1Stereo;
  return mono ? kLameCrcMpeg2Mono : kLameCrcMpeg1Mono;
}

// lame covers the frame's bytes before the CRC field. ffmpeg writes the same layout but
// always covers 190 bytes of its frame buffer, with the CRC field still zero and zeros past
// the end of a frame shorter than that (its mono and MPEG-2 frames); both are accepted.
bool LameCrcMatches(const mad_stream& stream, uint32_t field, uint16_t crc) {
  if (Crc16Arc(stream.this_frame, field) == crc) return true;
  if (field == kLameCrcMpeg1Stereo) return false;  // the two rules are one here
  const size_t frameBytes = static_cast<size_t>(stream.next_frame - stream.this_frame);
  uint8_t buffer[kLameCrcMpeg1Stereo] = {};
  std::memcpy(buffer, stream.this_frame, std::min<size_t>(frameBytes, sizeof buffer));
  buffer[field] = buffer[field + 1] = 0;
  return Crc16Arc(buffer, sizeof buffer) == crc;
}

// The LAME extension from the encoder string on; `b` stays where it was.
void ReadLame(Bits b, const mad_stream& stream, const mad_header& header, InfoTag& tag) {
  if (b.left < static_cast<long>(kLameExtensionBits)) return;
  uint32_t revision = 0, delayPad = 0, crc = 0;
  b.Skip(9 * 8);      // version string
  b.Take(4, revision);
  b.Skip(4 + 8);      // VBR method, lowpass
  b.Skip(32 + 16 + 16);  // peak, radio and audiophile gain
  b.Skip(8 + 8);      // encoding flags and ATH, bit rate
  b.Take(24, delayPad);
  b.Skip(8 + 8 + 16 + 32 + 16);  // misc, mp3 gain, preset and surround, length, music CRC
  b.Take(16, crc);
  if (revision == 15) return;
  if (!LameCrcMatches(stream, LameCrcLength(header), static_cast<uint16_t>(crc))) return;
  tag.lameRevision = revision;
  tag.lameDelay = delayPad >> 12;
  tag.lamePadding = delayPad & 0xFFF;
  tag.flags |= kTagLame;
}

}  // namespace

uint16_t Crc16Arc(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

bool ReadInfoTag(const mad_stream& stream, const mad_header& header, InfoTag& tag) {
  tag = InfoTag{};
  if (!stream.anc_ptr.byte || !stream.this_frame) return false;
  const long ancBits = static_cast<long>(stream.anc_bitlen);
  Bits b{stream.anc_ptr, ancBits};
  uint32_t magic;
  if (!b.Take(32, magic)) return false;
  if (magic != kXing && magic != kInfo && magic != kLame) {
    // With CRC protection the tag starts two bytes before the ancillary data.
    if (magic == Magic('n', 'g', 0, 0) || magic == Magic('f', 'o', 0, 0)) {
      b = Bits{stream.anc_ptr, ancBits};
      b.Skip(16);
      magic = (magic >> 24) == 'n' ? kXing : kInfo;
    } else {
      return ReadVbri(stream, tag);
    }
  }
  if ((magic & 0xFFFF) == (kXing & 0xFFFF)) tag.flags |= kTagXingMagic;

  if (magic == kLame) {
    b = Bits{stream.anc_ptr, ancBits};
  } else if (ReadXingFields(b, tag)) {
    tag.flags |= kTagXing;
  } else {
    ClearXing(tag);
  }

  if (b.left >= 160) {
    Bits s = b;
    for (int i = 0; i < 20; ++i) {
      uint32_t c = 0;
      s.Take(8, c);
      if (c == 0 || c < 0x20 || c > 0x7E) break;
      tag.encoder[i] = static_cast<char>(c);
    }
  }
  size_t frameBytes = stream.next_frame > stream.this_frame
                          ? static_cast<size_t>(stream.next_frame - stream.this_frame) : 0;
  // lame names itself in the string, other encoders that write the same extension do not
  // (ffmpeg: "Lavc..."): the extension's CRC over the frame is what vouches for it.
  // The frame must hold the extension up to its CRC (ffmpeg's mono frames are shorter than
  // the 192 bytes of lame's stereo ones).
  if (tag.encoder[0] != '\0' && frameBytes >= LameCrcLength(header) + 2)
    ReadLame(b, stream, header, tag);
  return true;
}

}  // namespace lyra::mp3
