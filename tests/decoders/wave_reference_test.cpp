// lyrabox-cli decode of each WAVE fixture gives exactly ffmpeg's 16-bit stereo samples.
#include <string>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"

using namespace lyra::test;

class WaveReference : public ::testing::TestWithParam<const char*> {};

TEST_P(WaveReference, CliDecodeEqualsFfmpeg) {
  const std::string in = FixturePath(GetParam());
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/out.wav";
  ASSERT_EQ(RunCommand("'" + BinPath("lyrabox-cli") + "' decode '" + in + "' -o '" + out + "'"), 0);

  std::vector<uint8_t> ours = ReadFileBytes(out);
  // The tool's output starts with a 44-byte header. Requiring more than that also keeps the
  // unsigned subtraction below from wrapping.
  ASSERT_GT(ours.size(), 44u);
  std::vector<int16_t> theirs;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(in, theirs));
  ASSERT_FALSE(theirs.empty());
  // Each sample is 2 bytes. Equal sizes are needed first because the memcmp reads theirs.size() *
  // 2 bytes from both buffers.
  ASSERT_EQ(ours.size() - 44, theirs.size() * 2);
  // Compares the file's little-endian bytes with samples in memory, which relies on a
  // little-endian host.
  EXPECT_EQ(std::memcmp(ours.data() + 44, theirs.data(), theirs.size() * 2), 0);
  RunCommand("rm -rf '" + dir + "'");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WaveReference,
                         ::testing::Values("tone_44k_16_stereo.wav", "tone_44k_16_mono.wav",
                                           "sweep_22k_8_mono.wav", "sweep_48k_8_stereo.wav",
                                           "noise_32k_32_mono.wav", "noise_96k_32_stereo.wav",
                                           "noise_8k_16_stereo.wav"));
