// The real road to the disk: SDL's disk driver writes what it plays to a file, and
// that must be exactly the decoder's output, contiguous, with silence only before and
// after it. One case per format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

// Plays one fixture per format through SDL's disk driver and compares the raw file it leaves with
// a separate decode of the same fixture. The two are lined up at their first non-zero frame; from
// there the decoded frames must appear unbroken, with nothing but zeros after them.
struct DiskCase {
  const char* fixture;
  int format;
};

class EngineDisk : public ::testing::TestWithParam<DiskCase> {};

// Returns v.size() when every frame is zero, which is why the caller checks the index of the
// decoded data before using it.
size_t FirstSound(const std::vector<uint32_t>& v) {
  return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](uint32_t f) { return f != 0; }) - v.begin());
}

TEST_P(EngineDisk, DeviceGetsTheDecodedFramesWithNothingInsertedOrLost) {
  const DiskCase& c = GetParam();
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/played.raw";
  // Both variables must be set before the engine opens the device, because SDL reads them at that
  // time.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  {
    // The inner scope destroys the engine before the file is read back.
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(1, engine->LoadFile(FixturePath(c.fixture).c_str(), 1000)) << engine->LastErrorText();
    ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
    ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  }
  // The environment belongs to the whole process, so the dummy driver is put back for tests that
  // run later.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto expected = DecodeAll(FixturePath(c.fixture), c.format);
  const auto played = AsFrames(ReadFileBytes(out));
  ASSERT_GT(expected.size(), 10000u);
  const size_t e0 = FirstSound(expected), p0 = FirstSound(played);
  ASSERT_LT(e0, expected.size());
  ASSERT_GE(p0, e0);
  // A decode may itself begin with zeros, so its own lead is subtracted: first sound at 100 in the
  // decode and at 1124 in the file puts the start at 1024.
  const size_t start = p0 - e0;
  ASSERT_GE(played.size(), start + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + static_cast<long>(start)));
  EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(start + expected.size()), played.end(),
                          [](uint32_t f) { return f == 0; }));
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineDisk,
                         ::testing::Values(DiskCase{"eng_noise_44k.wav", 3}, DiskCase{"eng_tone.mp3", 1},
                                           DiskCase{"flac_short.flac", 5}, DiskCase{"vorbis_mono.ogg", 2},
                                           DiskCase{"aac_lc_stereo_44k.aac", 8},
                                           DiskCase{"ac3_stereo_48k.ac3", 7}),
                         [](const ::testing::TestParamInfo<DiskCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so eng_tone.mp3 becomes eng_tone_mp3.
                           std::string n = i.param.fixture;
                           std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return n;
                         });

}  // namespace
}  // namespace lyra::test
