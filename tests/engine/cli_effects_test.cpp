// lyrabox-cli with effects: decode runs the engine's stages (length, level, bit-exact
// when neutral), play takes the same options, bpm prints the beat rate, and bad values
// are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"
#include "common/temp_dir_test.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

class CliEffects : public TempDirTest {
 protected:
  // The 16-bit stereo samples of a decode with the given options (empty on failure).
  std::vector<int16_t> Decode(const std::string& fixture, const std::string& options) {
    const std::string out = dir + "/out.wav";
    // Removes the output of the previous call, so a run that writes nothing cannot pass off old
    // samples as its own.
    std::filesystem::remove(out);
    if (RunCommand(Cli() + " decode '" + FixturePath(fixture) + "' -o '" + out + "' " + options) != 0) return {};
    const auto bytes = ReadFileBytes(out);
    // Takes the header to be exactly 44 bytes, with samples from there to the end of the file.
    if (bytes.size() < 44) return {};
    std::vector<int16_t> s((bytes.size() - 44) / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
  }
  std::string Output(const std::string& command) {
    const std::string file = dir + "/stdout.txt";
    // Standard error joins standard output in the file, so a test can search for messages of
    // either kind. The status is kept for the check that follows; Decode does not set it.
    lastStatus = RunCommand(command + " > '" + file + "' 2>&1");
    const auto b = ReadFileBytes(file);
    return std::string(b.begin(), b.end());
  }
  int lastStatus = 0;
};

TEST_F(CliEffects, DecodeRunsTheStages) {
  const auto plain = Decode("fx_tone440_2s.wav", "");
  // Two seconds at 44100 Hz are 88200 frames of two samples.
  ASSERT_EQ(plain.size(), 88200u * 2);
  EXPECT_EQ(Decode("fx_tone440_2s.wav", "--eq 0,0,0,0,0,0,0,0,0,0 --preamp 0 --tempo 100"), plain);
  const auto faster = Decode("fx_tone440_2s.wav", "--tempo 150");
  // At 150 percent, 88200 frames shrink to 58800; 882 frames, or 20 ms, of difference are allowed.
  EXPECT_NEAR(double(faster.size() / 2), 88200.0 * 2 / 3, 882.0);
  // The tone is centred: the cut leaves next to nothing of it.
  const auto cut = Decode("fx_tone440_2s.wav", "--center-cut 0");
  ASSERT_EQ(cut.size(), plain.size());
  double before = 0, after = 0;
  // Sums squares over the middle of the 176400 samples, leaving out both ends. A thousandth of the
  // energy is a drop of 30 dB.
  for (size_t i = 20000; i < 150000; ++i) {
    before += double(plain[i]) * plain[i];
    after += double(cut[i]) * cut[i];
  }
  EXPECT_LT(after, before / 1000);
  const auto quieter = Decode("fx_tone440_2s.wav", "--preamp -6");
  ASSERT_EQ(quieter.size(), plain.size());
  EXPECT_NEAR(quieter[2 * 1000], plain[2 * 1000] / 2, 120);  // -6 dB is about half
  const auto echoed = Decode("fx_tone440_2s.wav", "--echo 100:50:20");
  EXPECT_EQ(echoed.size(), plain.size());
  EXPECT_NE(echoed, plain);
}

// Exit status tells two kinds of refusal apart: 1 when a value is out of range or the work fails,
// 2 when an option lacks a value or part of one.
TEST_F(CliEffects, BpmPlayAndRefusals) {
  // An exact match, so any other line on either stream would fail it.
  EXPECT_EQ(Output(Cli() + " bpm '" + FixturePath("fx_click120.wav") + "'"), "120\n");
  EXPECT_EQ(lastStatus, 0);
  EXPECT_NE(Output(Cli() + " bpm '" + FixturePath("fx_silence.wav") + "'").find("Fail to detect beat value."),
            std::string::npos);
  EXPECT_EQ(lastStatus, 1);
  // SDL's dummy driver lets play run without a sound device. The options are given in shorter
  // forms here, such as two equalizer values instead of ten.
  EXPECT_EQ(RunCommand("SDL_AUDIODRIVER=dummy " + Cli() + " play '" + FixturePath("eng_partial_44k.wav") +
                       "' --tempo 200 --eq 3,3 --echo 50:30 --center-cut 1:50 > /dev/null"),
            0);
  EXPECT_NE(Output(Cli() + " decode '" + FixturePath("fx_tone440_2s.wav") + "' -o '" + dir + "/x.wav' --tempo 1000")
                .find("Invalid function parameters."),
            std::string::npos);
  EXPECT_EQ(lastStatus, 1);
  EXPECT_NE(Output("SDL_AUDIODRIVER=dummy " + Cli() + " play '" + FixturePath("eng_partial_44k.wav") + "' --eq 30")
                .find("Invalid function parameters."),
            std::string::npos);
  EXPECT_EQ(lastStatus, 1);
  Output(Cli() + " decode '" + FixturePath("fx_tone440_2s.wav") + "' -o '" + dir + "/x.wav' --echo 100");
  EXPECT_EQ(lastStatus, 2);
  Output(Cli() + " decode '" + FixturePath("fx_tone440_2s.wav") + "' -o '" + dir + "/x.wav' --tempo");
  EXPECT_EQ(lastStatus, 2);
}

}  // namespace
}  // namespace lyra::test
