#include "decoders/FlacTail.h"

#include <cstring>

namespace lyra {
namespace {

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
  }
  return c;
}

struct Crc16Table {
  uint16_t t[256];
  constexpr Crc16Table() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 8;
      for (int b = 0; b < 8; ++b) r = r & 0x8000 ? (r << 1) ^ 0x8005 : r << 1;
      t[i] = static_cast<uint16_t>(r);
    }
  }
};
constexpr Crc16Table kCrc16;

uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t c = 0;
  for (size_t i = 0; i < n; ++i) c = static_cast<uint16_t>((c << 8) ^ kCrc16.t[(c >> 8) ^ p[i]]);
  return c;
}

// When STREAMINFO gives no largest frame: the farthest back the last frame is looked for.
constexpr size_t kTailSearch = size_t{1} << 20;

}  // namespace

bool ParseFlacFrameHeader(const uint8_t* p, size_t left, FlacFrameHeader* h) {
  if (left < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  const uint32_t sizeCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  const uint32_t channelCode = p[3] >> 4, depthCode = (p[3] >> 1) & 7;
  if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3 || (p[3] & 1)) return false;
  // The coded number: one to seven bytes, in the pattern of UTF-8.
  size_t at = 4;
  uint64_t v = p[at];
  int extra;
  if (!(v & 0x80)) extra = 0;
  else if ((v & 0xE0) == 0xC0) extra = 1, v &= 0x1F;
  else if ((v & 0xF0) == 0xE0) extra = 2, v &= 0x0F;
  else if ((v & 0xF8) == 0xF0) extra = 3, v &= 0x07;
  else if ((v & 0xFC) == 0xF8) extra = 4, v &= 0x03;
  else if ((v & 0xFE) == 0xFC) extra = 5, v &= 0x01;
  else if (v == 0xFE) extra = 6, v = 0;
  else return false;
  ++at;
  if (left < at + static_cast<size_t>(extra) + 3) return false;
  for (int i = 0; i < extra; ++i, ++at) {
    if ((p[at] & 0xC0) != 0x80) return false;
    v = v << 6 | (p[at] & 0x3F);
  }
  uint32_t block;
  if (sizeCode == 1) block = 192;
  else if (sizeCode <= 5) block = 576u << (sizeCode - 2);
  else if (sizeCode == 6) block = p[at++] + 1u;
  else if (sizeCode == 7) block = (static_cast<uint32_t>(p[at]) << 8 | p[at + 1]) + 1u, at += 2;
  else block = 256u << (sizeCode - 8);
  if (rateCode == 12) at += 1;
  else if (rateCode == 13 || rateCode == 14) at += 2;
  if (left < at + 1 || Crc8(p, at) != p[at]) return false;
  h->variable = (p[1] & 1) != 0;
  h->number = v;
  h->blockSize = block;
  h->headerBytes = at + 1;
  return true;
}

uint64_t FlacTotalFromLastFrame(const uint8_t* data, size_t size, size_t firstFrame, uint32_t maxFrameBytes) {
  FlacFrameHeader first;
  if (!data || firstFrame >= size || !ParseFlacFrameHeader(data + firstFrame, size - firstFrame, &first)) return 0;
  size_t end = size;
  // An ID3v1 tag after the frames.
  if (end - firstFrame > 128 && std::memcmp(data + end - 128, "TAG", 3) == 0) end -= 128;
  const size_t reach = maxFrameBytes ? static_cast<size_t>(maxFrameBytes) + 16 : kTailSearch;
  const size_t low = end - firstFrame > reach ? end - reach : firstFrame;
  // Each candidate's check runs to the end of the file: a tail packed with false headers
  // would make the search quadratic. Past this budget the length is left to the decode.
  size_t checkBudget = 4 * reach;
  for (size_t i = end - 2; i-- > low;) {
    if (data[i] != 0xFF || (data[i + 1] & 0xFE) != 0xF8) continue;
    FlacFrameHeader h;
    if (!ParseFlacFrameHeader(data + i, end - i, &h) || h.variable != first.variable) continue;
    // The last frame runs to the end: its CRC-16 covers everything before the last two bytes.
    if (end - i < h.headerBytes + 2) continue;
    if (end - i > checkBudget) return 0;
    checkBudget -= end - i;
    const uint16_t stored = static_cast<uint16_t>(data[end - 2] << 8 | data[end - 1]);
    if (Crc16(data + i, end - i - 2) != stored) continue;
    return h.variable ? h.number + h.blockSize : h.number * first.blockSize + h.blockSize;
  }
  return 0;
}

}  // namespace lyra
