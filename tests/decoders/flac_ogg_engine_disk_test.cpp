// FLAC and Ogg Vorbis on the real road: the engine plays them on SDL's disk
// driver, and the device must get exactly what the decoder delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/engine/engine_test_util.h"

namespace lyra::test {
namespace {

// Plays each fixture through the engine into a raw file and compares that file with a direct
// decode, frame by frame. The device may write silence before and after the music, so the two are
// lined up at their first non-zero frame and the remainder must be zero.
TEST(FlacOggEngineDisk, DeviceGetsTheDecodersOutputExactly) {
  struct Case {
    const char* fixture;
    int format;
  } cases[] = {{"flac_short.flac", 5}, {"vorbis_mono.ogg", 2}};
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (const Case& c : cases) {
    const std::string out = dir + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    {
      // The environment has to be set before this, as SDL reads it when audio starts. The inner
      // scope destroys the engine before the file is read.
      EnginePtr engine = MakeEngine();
      ASSERT_TRUE(engine);
      ASSERT_EQ(1, engine->LoadFile(FixturePath(c.fixture).c_str(), 1000)) << c.fixture;
      ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
      ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000)) << c.fixture;
    }
    const auto expected = DecodeAll(FixturePath(c.fixture), c.format);
    const auto played = AsFrames(ReadFileBytes(out));
    ASSERT_GT(expected.size(), 10000u) << c.fixture;
    auto firstSound = [](const std::vector<uint32_t>& v) {
      return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](uint32_t f) { return f != 0; }) - v.begin());
    };
    const size_t e0 = firstSound(expected), p0 = firstSound(played);
    ASSERT_LT(e0, expected.size()) << c.fixture;
    ASSERT_GE(p0, e0) << c.fixture;
    // If the decode opens with 3 silent frames and the file with 1027, the music starts at frame
    // 1024.
    const size_t start = p0 - e0;
    ASSERT_GE(played.size(), start + expected.size()) << c.fixture;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + static_cast<long>(start))) << c.fixture;
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(start + expected.size()), played.end(),
                            [](uint32_t f) { return f == 0; }))
        << c.fixture;
    std::filesystem::remove(out);
  }
  // Puts later tests in this process on the dummy driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
