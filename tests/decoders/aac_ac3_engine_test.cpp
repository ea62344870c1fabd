// AAC and AC-3 on the engine's road: lyrabox-cli decode gives the announced length in
// step with ffmpeg, and SDL's disk driver receives exactly the decoder's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/decoders/aac_ac3_support.h"
#include "tests/engine/engine_test_util.h"

namespace lyra::test {
namespace {

struct Case {
  const char* fixture;
  int format;
  double minSnr;  // against ffmpeg, both decoding the same frames
};
constexpr Case kCases[] = {{"aac_lc_stereo_44k.aac", 8, 90.0}, {"ac3_stereo_48k.ac3", 7, 60.0}};

TEST(AacAc3Cli, DecodeGivesTheReportedLengthAlignedWithFfmpeg) {
  const std::string cli = BinPath("lyrabox-cli");
  if (!std::filesystem::exists(cli)) GTEST_SKIP() << "lyrabox-cli not built";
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

TEST(AacAc3Engine, DiskDriverGetsTheDecodedFramesExactly) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (const Case& c : kCases) {
    const std::string out = dir + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // no need to play in real time
    {
      EnginePtr engine = MakeEngine();
      ASSERT_TRUE(engine);
      ASSERT_EQ(1, engine->LoadFile(FixturePath(c.fixture).c_str(), 1000)) << c.fixture;
      ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
      ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000)) << c.fixture;
    }
    const auto expected = lyra::test::DecodeAll(FixturePath(c.fixture), c.format);
    const auto played = AsFrames(ReadFileBytes(out));
    ASSERT_GT(expected.size(), 100000u) << c.fixture;
    auto firstSound = [](const std::vector<uint32_t>& v) {
      return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](uint32_t f) { return f != 0; }) - v.begin());
    };
    const size_t e0 = firstSound(expected), p0 = firstSound(played);
    ASSERT_LT(e0, expected.size()) << c.fixture;
    ASSERT_GE(p0, e0) << c.fixture;
    const size_t start = p0 - e0;
    ASSERT_GE(played.size(), start + expected.size()) << c.fixture;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + start)) << c.fixture;
    EXPECT_TRUE(std::all_of(played.begin() + start + expected.size(), played.end(),
                            [](uint32_t f) { return f == 0; }))
        << c.fixture;
    std::filesystem::remove(out);
  }
  unsetenv("SDL_DISKAUDIODELAY");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
