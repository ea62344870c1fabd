// The one WAVE header writer: fields in place, sizes saturating at 32 bits.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/WaveHeader.h"

namespace lyra {
namespace {

// Assembles a little-endian field byte by byte, so the checks don't depend on the host's byte
// order. The top byte is widened first, since shifting 0x80 or more left by 24 would overflow an
// int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

TEST(WaveHeader, FieldsAndSaturatedSizes) {
  struct Case {
    uint64_t data;
    uint32_t riff, dataField;
  };
  // riff is the data size plus 36, capped at 32 bits. At 0xFFFFFFFF - 36 the sum just fits; one
  // byte more caps riff while dataField is still exact, so the two fields saturate separately.
  const Case cases[] = {
      {0, 36, 0},
      {4000, 4036, 4000},
      {0xFFFFFFFFull - 36, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
      {0xFFFFFFFFull - 35, 0xFFFFFFFFu, 0xFFFFFFFFu - 35},
      {kWaveStreamingBytes, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {5'000'000'000ull, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    uint8_t h[kWaveHeaderBytes];
    MakeWaveHeader(h, 48000, c.data);
    EXPECT_EQ(0, std::memcmp(h, "RIFF", 4));
    EXPECT_EQ(c.riff, Le32(h + 4));
    EXPECT_EQ(0, std::memcmp(h + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, Le32(h + 16));
    EXPECT_EQ(0x00020001u, Le32(h + 20));  // PCM, 2 channels
    EXPECT_EQ(48000u, Le32(h + 24));
    EXPECT_EQ(192000u, Le32(h + 28));
    EXPECT_EQ(0x00100004u, Le32(h + 32));  // 4 bytes a frame, 16 bits
    EXPECT_EQ(0, std::memcmp(h + 36, "data", 4));
    EXPECT_EQ(c.dataField, Le32(h + 40));
  }
}

}  // namespace
}  // namespace lyra
