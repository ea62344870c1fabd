/*
 * Fills in the header field by field, writing numbers low byte first whatever the host's byte
 * order.
 */
#include "platform/WaveHeader.h"

#include <cstring>

namespace lyra {
namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void MakeWaveHeader(uint8_t h[kWaveHeaderBytes], uint32_t rate, uint64_t dataBytes) {
  const uint32_t data = dataBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes);
  std::memcpy(h, "RIFF", 4);
  // Counts the 36 header bytes after this field plus the data: 1000 data bytes give 1036. The
  // limit is lowered by 36 so the sum cannot wrap.
  PutLe32(h + 4, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : data + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, 2);
  PutLe32(h + 24, rate);
  PutLe32(h + 28, rate * 4);
  PutLe16(h + 32, 4);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data);
}

}  // namespace lyra
