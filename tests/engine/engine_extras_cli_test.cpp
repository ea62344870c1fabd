// lyrabox-cli's playback options from outside: play --gapless through SDL's disk driver,
// decode --gapless / --range --loops / --reverse / --fade into WAVE files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_support.h"
#include "extras_support.h"

namespace lyra::test {
namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// The frames of a WAVE file lyrabox-cli wrote (its header is 44 bytes).
std::vector<uint32_t> CliWaveFrames(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  if (b.size() < 44) return {};
  b.erase(b.begin(), b.begin() + 44);
  return AsFrames(b);
}

class ExtrasCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    a = FixturePath("eng_partial_44k.wav");
    b = FixturePath("ext_b.flac");
    decodedA = DecodeAll(a, 3);
    ASSERT_EQ(7615u, decodedA.size());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::vector<uint32_t> Decode(const std::string& args) {
    const std::string out = dir + "/out.wav";
    std::filesystem::remove(out);
    EXPECT_EQ(0, RunCommand(Cli() + " decode " + args + " -o " + Q(out) + " 2> " + Q(dir + "/err.txt")));
    return CliWaveFrames(out);
  }
  std::string dir, a, b;
  std::vector<uint32_t> decodedA;
};

TEST_F(ExtrasCli, PlayGaplessReachesTheDiskDriverAsOneStream) {
  const std::string out = dir + "/played.raw";
  ASSERT_EQ(0, RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Q(out) + " " + Cli() + " play --gapless " +
                          Q(a) + " " + Q(b) + " > /dev/null"));
  auto expected = decodedA;
  const auto second = DecodeAll(b, 5);
  expected.insert(expected.end(), second.begin(), second.end());
  const auto played = AsFrames(ReadFileBytes(out));
  // The driver may add silence before and after; the sound is the run, contiguous.
  const auto first = std::find_if(played.begin(), played.end(), [](uint32_t f) { return f != 0; });
  const auto e0 = std::find_if(expected.begin(), expected.end(), [](uint32_t f) { return f != 0; });
  ASSERT_NE(played.end(), first);
  const long lead = first - played.begin() - (e0 - expected.begin());
  ASSERT_GE(lead, 0);
  ASSERT_GE(played.size(), static_cast<size_t>(lead) + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + lead));
  EXPECT_TRUE(std::all_of(played.begin() + lead + static_cast<long>(expected.size()), played.end(),
                          [](uint32_t f) { return f == 0; }));
}

TEST_F(ExtrasCli, DecodeWithThePlaybackOptions) {
  auto gapless = decodedA;
  const auto second = DecodeAll(b, 5);
  gapless.insert(gapless.end(), second.begin(), second.end());
  EXPECT_TRUE(Decode(Q(a) + " --gapless " + Q(b)) == gapless);

  std::vector<uint32_t> loops;  // 50 ms to 100 ms: frames 2205 .. 4410, three times
  for (int k = 0; k < 3; ++k) loops.insert(loops.end(), decodedA.begin() + 2205, decodedA.begin() + 4410);
  EXPECT_TRUE(Decode(Q(a) + " --range 0.05 0.1 --loops 3") == loops);

  auto reversed = decodedA;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_TRUE(Decode(Q(a) + " --reverse") == reversed);

  // A fade to silence over the first 100 ms: silent from there on.
  const auto faded = Decode(Q(a) + " --fade 0 0.1 100 0");
  ASSERT_EQ(decodedA.size(), faded.size());
  EXPECT_EQ(decodedA[0], faded[0]);
  EXPECT_TRUE(std::all_of(faded.begin() + 4410, faded.end(), [](uint32_t f) { return f == 0; }));
  EXPECT_FALSE(std::all_of(faded.begin() + 1000, faded.begin() + 2000, [](uint32_t f) { return f == 0; }));

  // Refusals: a queued file without --gapless, and a range past the end.
  EXPECT_EQ(2, RunCommand(Cli() + " decode " + Q(a) + " " + Q(b) + " -o " + Q(dir + "/x.wav") + " 2> /dev/null"));
  EXPECT_EQ(1, RunCommand(Cli() + " decode " + Q(a) + " --range 0 9 -o " + Q(dir + "/x.wav") + " 2> " +
                          Q(dir + "/err.txt")));
  const auto err = ReadFileBytes(dir + "/err.txt");
  EXPECT_NE(std::string::npos, std::string(err.begin(), err.end()).find("Invalid function parameters."));
}

}  // namespace
}  // namespace lyra::test
