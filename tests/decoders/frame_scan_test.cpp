// The ADTS scan resumed in steps finds the frames a single pass finds, whatever the
// step, across garbage and headers that lie; the AC-3 search skips what is not a frame
// of the rate asked for.
#include <gtest/gtest.h>

#include <vector>

#include "common/fixtures.h"
#include "decoders/Ac3FrameScan.h"
#include "decoders/AdtsFrameScan.h"

namespace lyra::test {
namespace {

std::vector<const uint8_t*> Scan(const std::vector<uint8_t>& b, uint32_t step) {
  FrameIndex index(kAdtsIndexStep);
  AdtsScan scan;
  scan.Start(b.data(), static_cast<uint32_t>(b.size()));
  int rounds = 0;
  while (!scan.Done() && rounds++ < 10000000) EXPECT_TRUE(scan.Step(&index, step));
  std::vector<const uint8_t*> out;
  for (uint32_t i = 0; i < index.Count(); ++i) out.push_back(index[i]);
  return out;
}

TEST(AdtsScan, StepsOfAnySizeFindTheFramesOfOnePass) {
  const std::vector<uint8_t> clean = ReadFileBytes(FixturePath("aac_lc_stereo_44k.aac"));
  ASSERT_GT(clean.size(), 20000u);
  // Garbage with sync-like bytes, a header of length 0 and one of another rate inserted
  // after the first frame.
  const uint32_t first = AdtsFrameLength(clean.data());
  std::vector<uint8_t> b(clean.begin(), clean.begin() + first);
  const uint8_t junk[] = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC,   // length 0
                          0xFF, 0xF1, 0x4C, 0x80, 0x1F, 0xFC, 0x00,   // 48 kHz, 255 bytes
                          0x12, 0xFF, 0x00, 0xFF};
  b.insert(b.end(), junk, junk + sizeof junk);
  b.insert(b.end(), clean.begin() + first, clean.end());
  const auto whole = Scan(b, static_cast<uint32_t>(b.size()));
  // Every frame of the clean file, and nothing of the junk.
  ASSERT_EQ(whole.size(), Scan(clean, static_cast<uint32_t>(clean.size())).size());
  EXPECT_EQ(whole[1], b.data() + first + sizeof junk);
  for (uint32_t step : {1u, 7u, 100u, 4096u}) EXPECT_EQ(Scan(b, step), whole) << step;
}

TEST(Ac3FrameSearch, PassesOverBytesThatAreNoFrameOfTheRate) {
  std::vector<uint8_t> b = ReadFileBytes(FixturePath("ac3_stereo_48k.ac3"));
  ASSERT_GT(b.size(), 4000u);
  Ac3Header h;
  const uint8_t* last = b.data() + b.size() - 1;
  ASSERT_EQ(FindAc3Frame(b.data(), b.data(), last, 0, &h), b.data());
  EXPECT_EQ(h.rate, 48000);
  EXPECT_EQ(h.length, 768);
  // The next frame, found from one byte into this one; none of another rate.
  EXPECT_EQ(FindAc3Frame(b.data() + 1, b.data(), last, 48000, &h), b.data() + 768);
  EXPECT_EQ(FindAc3Frame(b.data(), b.data(), last, 44100, &h), nullptr);
  // A frame cut by the end of the data is not one.
  const uint8_t* cut = b.data() + 768 + 700;
  EXPECT_EQ(FindAc3Frame(b.data() + 1, b.data(), cut, 48000, &h), nullptr);
}

}  // namespace
}  // namespace lyra::test
