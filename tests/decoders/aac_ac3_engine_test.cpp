// AAC and AC-3 through lyrabox-cli: decode gives the announced length in step with
// ffmpeg. (The disk-driver road for every format is in the engine's tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/decoding.h"
#include "tests/engine/engine_test_util.h"

namespace lyra::test {
namespace {

struct Case {
  const char* fixture;
  int format;
  double minSnr;  // against ffmpeg, both decoding the same frames
};
constexpr Case kCases[] = {{"aac_lc_stereo_44k.aac", kFormatAac, 90.0}, {"ac3_stereo_48k.ac3", kFormatAc3, 60.0}};

TEST(AacAc3Cli, DecodeGivesTheReportedLengthAlignedWithFfmpeg) {
  const std::string cli = BinPath("lyrabox-cli");
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (const Case& c : kCases) {
    const std::string in = FixturePath(c.fixture), wav = dir + "/out.wav", info = dir + "/info.txt";
    ASSERT_EQ(0, RunCommand("'" + cli + "' info '" + in + "' > '" + info + "'")) << c.fixture;
    const auto text = ReadFileBytes(info);
    const std::string s(text.begin(), text.end());
    size_t at = s.find("length: ");
    ASSERT_NE(at, std::string::npos) << s;
    const unsigned long length = std::strtoul(s.c_str() + at + 8, nullptr, 10);
    ASSERT_EQ(0, RunCommand("'" + cli + "' decode '" + in + "' -o '" + wav + "'")) << c.fixture;
    const auto bytes = ReadFileBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    // The data chunk follows the 44-byte canonical header.
    std::vector<int16_t> got((bytes.size() - 44) / 2);
    std::memcpy(got.data(), bytes.data() + 44, got.size() * 2);
    EXPECT_EQ(got.size() / 2, length) << c.fixture;
    std::vector<int16_t> ref;
    ASSERT_TRUE(FfmpegDecodeS16Stereo(in, ref));
    EXPECT_EQ(got.size(), ref.size()) << c.fixture;
    EXPECT_GT(SnrDb(got, ref, 0), c.minSnr) << c.fixture;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
