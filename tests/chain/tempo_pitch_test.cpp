// The tempo/pitch stage measured: length and frequency of a steady tone under tempo,
// pitch and rate changes, bit-exact at 100 %, and positions that stay the source's.
#include <gtest/gtest.h>

#include "chain/WSoundTouchProcessor.h"
#include "effect_support.h"

namespace lyra::test {
namespace {

struct SpeedCase {
  int tempo, pitch, rate;
  double lengthFactor;  // output length / input length
  double freqFactor;    // output frequency / input frequency
};

class TempoPitch : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(TempoPitch, LengthAndFrequencyOfATone) {
  const SpeedCase& c = GetParam();
  constexpr uint32_t kRate = 44100, kFrames = 4 * kRate;
  WSoundTouchProcessor st;
  WOutputProcessor out;
  st.SetNextStage(&out);
  ASSERT_EQ(st.Configure(1, kRate, 2, 16), 1);
  ASSERT_EQ(st.SetTempo(c.tempo), 1);
  ASSERT_EQ(st.SetPitch(c.pitch), 1);
  ASSERT_EQ(st.SetRate(c.rate), 1);
  st.Enable(0, 1);
  const auto in = Tone(440, 12000, kFrames, kRate);
  const RunResult r = RunThrough(st, out, in, kRate / 20);
  const double frames = double(r.samples.size() / 2);
  EXPECT_NEAR(frames / kFrames, c.lengthFactor, 0.01 * c.lengthFactor);
  const size_t n = r.samples.size() / 2;
  const double f = ToneFrequency(r.samples, 0, n / 4, 3 * n / 4, kRate);
  EXPECT_NEAR(f / 440.0, c.freqFactor, 0.01 * c.freqFactor) << f << " Hz";
  // The positions handed on are the source's, from its first frame to its last.
  EXPECT_EQ(r.firstStart, 0u);
  EXPECT_EQ(r.lastEnd, kFrames);
  EXPECT_TRUE(r.monotonic);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TempoPitch,
                         ::testing::Values(SpeedCase{150, 100, 100, 2.0 / 3, 1.0},  // tempo
                                           SpeedCase{100, 150, 100, 1.0, 1.5},      // pitch: a fifth up
                                           SpeedCase{100, 100, 150, 2.0 / 3, 1.5},  // rate: both
                                           SpeedCase{50, 100, 100, 2.0, 1.0},
                                           SpeedCase{100, 75, 100, 1.0, 0.75}),
                         [](const ::testing::TestParamInfo<SpeedCase>& i) {
                           return "tempo" + std::to_string(i.param.tempo) + "_pitch" + std::to_string(i.param.pitch) +
                                  "_rate" + std::to_string(i.param.rate);
                         });

TEST(TempoPitchStage, UnitSettingsPassBitForBit) {
  constexpr uint32_t kRate = 44100;
  WSoundTouchProcessor st;
  WOutputProcessor out;
  st.SetNextStage(&out);
  ASSERT_EQ(st.Configure(1, kRate, 2, 16), 1);
  st.Enable(0, 1);
  const auto in = Tone(1234, 15000, kRate, kRate, -0.7);
  EXPECT_EQ(RunThrough(st, out, in, 2205).samples, in);
  // Away from 100 % and back: after the next Clear (a seek or a new stream) it is exact again.
  ASSERT_EQ(st.SetTempo(120), 1);
  EXPECT_NE(RunThrough(st, out, in, 2205).samples.size(), in.size());
  ASSERT_EQ(st.SetTempo(100), 1);
  st.Clear(1);
  EXPECT_EQ(RunThrough(st, out, in, 2205).samples, in);
  // Disabled, whatever the settings.
  ASSERT_EQ(st.SetPitch(200), 1);
  st.Enable(0, 0);
  EXPECT_EQ(RunThrough(st, out, in, 2205).samples, in);
}

TEST(TempoPitchStage, RefusesSettingsOutOfRange) {
  WSoundTouchProcessor st;
  for (int p : {0, 24, 401, -100}) {
    EXPECT_EQ(st.SetTempo(p), 0) << p;
    EXPECT_EQ(st.SetPitch(p), 0) << p;
    EXPECT_EQ(st.SetRate(p), 0) << p;
  }
  EXPECT_EQ(st.Tempo(), 100);
  EXPECT_EQ(st.SetRate(25), 1);
  EXPECT_EQ(st.SetPitch(400), 1);
  EXPECT_EQ(st.Rate(), 25);
  EXPECT_EQ(st.Pitch(), 400);
}

}  // namespace
}  // namespace lyra::test
