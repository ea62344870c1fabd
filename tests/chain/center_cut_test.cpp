// The center cut measured: a centred tone goes (mode 0) or stays (other modes), an
// out-of-phase tone the other way round, the bass is left alone, and the output lines
// up with the input frame for frame, positions included.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <complex>
#include <random>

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

// The stage written the plain way, one real transform per channel and the gain loop as
// its formula reads: what the stage computes, done differently. Frames of n, hop n / 4,
// n - hop zeros in front, then as many hops as cover the input and its latency.
std::vector<int16_t> PlainCenterCut(const std::vector<int16_t>& in, uint32_t rate, int mode, int strength) {
  const uint32_t n = WCenterCutProcessor::FrameSize(rate), hop = n / 4, bins = n / 2 + 1;
  const uint32_t firstBin = static_cast<uint32_t>(std::ceil(WCenterCutProcessor::kCrossoverHz * n / rate));
  const size_t frames = in.size() / 2;
  std::vector<float> window(n), work(n), x[2], acc[2];
  std::vector<std::complex<float>> spec[2];
  for (uint32_t i = 0; i < n; ++i) window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(kTwoPi * i / n)));
  const size_t total = (n - hop) + frames + (n - hop) + n;
  for (int c = 0; c < 2; ++c) {
    x[c].assign(total, 0.0f);
    acc[c].assign(total, 0.0f);
    spec[c].resize(bins);
    for (size_t i = 0; i < frames; ++i) x[c][n - hop + i] = in[2 * i + c];
  }
  auto cx = [](std::vector<std::complex<float>>& v) { return reinterpret_cast<fftwf_complex*>(v.data()); };
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(int(n), work.data(), cx(spec[0]), FFTW_ESTIMATE);
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(int(n), cx(spec[0]), work.data(), FFTW_ESTIMATE);
  const float s = static_cast<float>(strength / 100.0);
  for (size_t at = 0; at + n <= total; at += hop) {
    for (int c = 0; c < 2; ++c) {
      for (uint32_t i = 0; i < n; ++i) work[i] = x[c][at + i] * window[i];
      fftwf_execute_dft_r2c(fwd, work.data(), cx(spec[c]));
    }
    for (uint32_t k = firstBin; k < bins; ++k) {
      float* l = reinterpret_cast<float*>(&spec[0][k]);
      float* r = reinterpret_cast<float*>(&spec[1][k]);
      const float power = l[0] * l[0] + l[1] * l[1] + r[0] * r[0] + r[1] * r[1];
      const float g = power > 1e-12f ? std::max(0.0f, 2.0f * (l[0] * r[0] + l[1] * r[1]) / power) : 0.0f;
      const float cr = g * 0.5f * (l[0] + r[0]), ci = g * 0.5f * (l[1] + r[1]);
      for (float* v : {l, r}) {
        v[0] = mode == 0 ? v[0] - s * cr : (1 - s) * v[0] + s * cr;
        v[1] = mode == 0 ? v[1] - s * ci : (1 - s) * v[1] + s * ci;
      }
    }
    for (int c = 0; c < 2; ++c) {
      fftwf_execute_dft_c2r(inv, cx(spec[c]), work.data());
      for (uint32_t i = 0; i < n; ++i) acc[c][at + i] += work[i] * window[i] / (2.0f * n);
    }
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c)
      out[2 * i + c] = static_cast<int16_t>(std::clamp(std::lrint(acc[c][n - hop + i]), -32768L, 32767L));
  return out;
}

// Voices in the middle, instruments to the sides, noise in both and a bass: every branch
// of the gain (centred, one-sided, opposed, silent stretches) gets its bins.
std::vector<int16_t> MixedProgramme(uint32_t rate, uint32_t frames) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::vector<int16_t> v(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double centre = 7000 * std::sin(kTwoPi * 440 * t) + 3000 * std::sin(kTwoPi * 90 * t);
    const double left = 5000 * std::sin(kTwoPi * 1250 * t), right = 4000 * std::sin(kTwoPi * 3300 * t + 1);
    const double opposed = 2000 * std::sin(kTwoPi * 5100 * t);
    const bool quiet = (i / 20000) % 4 == 3;  // stretches of digital silence
    v[2 * i] = quiet ? 0 : static_cast<int16_t>(centre + left + opposed + noise(rng));
    v[2 * i + 1] = quiet ? 0 : static_cast<int16_t>(centre + right - opposed + noise(rng));
  }
  return v;
}

// The stage against the plain form: the same samples but for rounding at the last bit.
TEST(CenterCut, SameOutputAsThePlainTwoTransformForm) {
  struct Setting {
    uint32_t rate;
    int mode, strength;
  };
  for (const Setting& set : {Setting{44100, 0, 100}, Setting{44100, 1, 100}, Setting{44100, 0, 60},
                             Setting{48000, 2, 35}, Setting{96000, 0, 100}}) {
    SCOPED_TRACE(testing::Message() << set.rate << " Hz, mode " << set.mode << ", strength " << set.strength);
    const auto in = MixedProgramme(set.rate, 3 * set.rate);
    Cut c(set.rate, set.mode, set.strength);
    const RunResult r = RunThrough(c.cut, c.out, in, set.rate / 20);
    const std::vector<int16_t> want = PlainCenterCut(in, set.rate, set.mode, set.strength);
    ASSERT_EQ(r.samples.size(), want.size());
    size_t differ = 0;
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const int d = std::abs(r.samples[i] - want[i]);
      worst = std::max(worst, d);
      differ += d != 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(differ, want.size() / 100) << differ << " of " << want.size() << " samples differ";
    RecordProperty("samples_differing", static_cast<int>(differ));
  }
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
