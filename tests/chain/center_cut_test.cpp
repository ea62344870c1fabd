// The center cut measured: a centred tone goes (mode 0) or stays (other modes), an
// out-of-phase tone the other way round, the bass is left alone, and the output lines
// up with the input frame for frame, positions included.
#include <gtest/gtest.h>

#include "chain/WCenterCutProcessor.h"
#include "effect_support.h"

namespace lyra::test {
namespace {

struct Cut {
  WCenterCutProcessor cut;
  WOutputProcessor out;
  Cut(uint32_t rate, int mode, int strength) {
    cut.SetNextStage(&out);
    EXPECT_EQ(cut.Configure(1, rate, 2, 16), 1);
    EXPECT_EQ(cut.SetMode(1, mode, strength), 1);
  }
};

// Level change in dB of a tone through the stage, over the steady middle.
double LevelChange(Cut& c, const std::vector<int16_t>& in, uint32_t rate) {
  const RunResult r = RunThrough(c.cut, c.out, in, rate / 20);
  EXPECT_EQ(r.samples.size(), in.size());
  const size_t n = in.size() / 2, from = n / 4, to = 3 * n / 4;
  const double before = Rms(in, 0, from, to) + Rms(in, 1, from, to);
  const double after = Rms(r.samples, 0, from, to) + Rms(r.samples, 1, from, to);
  return Db(std::max(after, 1e-3) / before);
}

struct ToneCase {
  uint32_t rate;
  double freq;
  int mode;
  double rightSign;  // 1 centred, -1 out of phase
  bool removed;      // expected at least 30 dB down, else within 1 dB
};

class CenterCutTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(CenterCutTone, LevelOfTheTone) {
  const ToneCase& t = GetParam();
  Cut c(t.rate, t.mode, 100);
  const double change = LevelChange(c, Tone(t.freq, 10000, 2 * t.rate, t.rate, t.rightSign), t.rate);
  if (t.removed) EXPECT_LE(change, -30.0);
  else EXPECT_NEAR(change, 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, CenterCutTone,
    ::testing::Values(ToneCase{44100, 1000, 0, 1, true}, ToneCase{44100, 1000, 0, -1, false},
                      ToneCase{44100, 3150, 0, 1, true}, ToneCase{48000, 440, 0, 1, true},
                      ToneCase{96000, 1000, 0, 1, true}, ToneCase{96000, 1000, 0, -1, false},
                      ToneCase{44100, 1000, 1, 1, false}, ToneCase{44100, 1000, 1, -1, true},
                      // The bass stays, centred or not.
                      ToneCase{44100, 60, 0, 1, false}),
    [](const ::testing::TestParamInfo<ToneCase>& i) {
      const ToneCase& t = i.param;
      return std::to_string(t.rate) + "Hz_" + std::to_string(int(t.freq)) + "Hz_mode" + std::to_string(t.mode) +
             (t.rightSign > 0 ? "_centred" : "_opposed");
    });

TEST(CenterCut, OneSidedSoundStaysAndStrengthScalesTheCut) {
  constexpr uint32_t kRate = 44100;
  // Only the left channel: nothing in common, nothing removed.
  auto left = Tone(1000, 10000, 2 * kRate, kRate, 0.0);
  Cut c(kRate, 0, 100);
  EXPECT_NEAR(LevelChange(c, left, kRate), 0.0, 1.0);
  // Half strength takes half the centre away: about -6 dB.
  Cut half(kRate, 0, 50);
  EXPECT_NEAR(LevelChange(half, Tone(1000, 10000, 2 * kRate, kRate), kRate), -6.0, 0.5);
}

// Amplitude of one frequency in one channel over frames [from, to) (a single DFT bin).
double Amplitude(const std::vector<int16_t>& v, int channel, double freq, uint32_t rate, size_t from, size_t to) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += v[2 * i + channel] * std::cos(kTwoPi * freq * double(i) / rate);
    im += v[2 * i + channel] * std::sin(kTwoPi * freq * double(i) / rate);
  }
  return 2 * std::sqrt(re * re + im * im) / double(to - from);
}

// A voice in the middle and an instrument on the left: the voice goes, the instrument
// stays where it was (a plain L - R would put it into the right channel too) and keeps
// its level.
TEST(CenterCut, MixOfCentreAndSideKeepsTheSideInPlace) {
  constexpr uint32_t kRate = 44100, kFrames = 2 * kRate;
  const auto voice = Tone(1000, 8000, kFrames, kRate);
  const auto side = Tone(2500, 8000, kFrames, kRate, 0.0);
  std::vector<int16_t> mix(voice.size());
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<int16_t>(voice[i] + side[i]);
  Cut c(kRate, 0, 100);
  const RunResult r = RunThrough(c.cut, c.out, mix, 2205);
  ASSERT_EQ(r.samples.size(), mix.size());
  const size_t from = kFrames / 4, to = from + 44100;  // whole periods of both tones
  EXPECT_LE(Db(Amplitude(r.samples, 0, 1000, kRate, from, to) / 8000), -30.0);
  EXPECT_LE(Db(Amplitude(r.samples, 1, 1000, kRate, from, to) / 8000), -30.0);
  EXPECT_NEAR(Db(Amplitude(r.samples, 0, 2500, kRate, from, to) / 8000), 0.0, 1.0);
  EXPECT_LE(Db(Amplitude(r.samples, 1, 2500, kRate, from, to) / 8000), -30.0);
}

TEST(CenterCut, OutputLinesUpWithTheInputAndKeepsItsPositions) {
  constexpr uint32_t kRate = 44100;
  Cut c(kRate, 0, 0);  // on, strength 0: the transform alone
  EXPECT_EQ(c.cut.Latency(), 3072u);
  auto in = Tone(700, 9000, 30000, kRate, -0.5);
  for (size_t i = 0; i < in.size(); i += 7) in[i] = static_cast<int16_t>(in[i] / 2);  // not a pure tone
  const RunResult r = RunThrough(c.cut, c.out, in, 1000);
  ASSERT_EQ(r.samples.size(), in.size());
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(r.samples[i] - in[i]));
  EXPECT_LE(worst, 2);
  EXPECT_EQ(r.firstStart, 0u);
  EXPECT_EQ(r.lastEnd, 30000u);
  EXPECT_TRUE(r.monotonic);
}

TEST(CenterCut, DisabledOrMonoPassesBitForBitAndSwitchingOffEmitsWhatItHeld) {
  constexpr uint32_t kRate = 44100;
  const auto in = Tone(1000, 10000, kRate, kRate);
  Cut c(kRate, 0, 100);
  ASSERT_EQ(c.cut.SetMode(0, 0, 100), 1);
  EXPECT_EQ(RunThrough(c.cut, c.out, in, 2205).samples, in);

  // On for one block, then off: the held frames come out before the next block, and
  // nothing is lost.
  ASSERT_EQ(c.cut.SetMode(1, 0, 100), 1);
  std::vector<int16_t> a(in.begin(), in.begin() + 2 * 4410), b(in.begin() + 2 * 4410, in.end());
  SampleBlock first{a.data(), 4410, 0, 4410, 4, 0, 0};
  ASSERT_EQ(c.cut.PushData(&first), 1);
  // Out in whole hops of 1024 behind the 3072 frames of latency.
  EXPECT_EQ(c.out.QueuedFrames(), 1024);
  ASSERT_EQ(c.cut.SetMode(0, 0, 100), 1);
  SampleBlock second{b.data(), kRate - 4410, 4410, kRate, 4, 0, 0};
  ASSERT_EQ(c.cut.PushData(&second), 1);
  EXPECT_EQ(c.out.QueuedFrames(), kRate);
  c.out.Clear(0);

  WCenterCutProcessor mono;
  WOutputProcessor out;
  mono.SetNextStage(&out);
  ASSERT_EQ(mono.Configure(1, kRate, 1, 16), 1);
  ASSERT_EQ(mono.SetMode(1, 0, 100), 1);
  std::vector<int16_t> m(2000, 1234);
  SampleBlock mb{m.data(), 2000, 0, 2000, 2, 0, 0};
  ASSERT_EQ(mono.PushData(&mb), 1);
  EXPECT_EQ(out.QueuedFrames(), 2000);
}

TEST(CenterCut, RefusesStrengthOutOfRange) {
  WCenterCutProcessor cut;
  EXPECT_EQ(cut.SetMode(1, 0, 101), 0);
  EXPECT_EQ(cut.SetMode(1, 0, -1), 0);
  EXPECT_EQ(cut.IsEnabled(), 0);
  EXPECT_EQ(cut.SetMode(1, 3, 40), 1);
  EXPECT_EQ(cut.IsEnabled(), 1);
  EXPECT_EQ(cut.Mode(), 3);
  EXPECT_EQ(cut.Strength(), 40);
}

}  // namespace
}  // namespace lyra::test
