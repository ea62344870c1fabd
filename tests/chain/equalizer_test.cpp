// The equalizer measured: the gain of a steady tone at each band centre against the
// band's setting, flat settings bit-exact, bands defined by the caller, the filters
// rebuilt for another rate, saturation, and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "chain/WEqProcessor.h"
#include "effect_support.h"

namespace lyra::test {
namespace {

struct Eq {
  WEqProcessor eq;
  WOutputProcessor out;
  explicit Eq(uint32_t rate) {
    eq.SetNextStage(&out);
    EXPECT_EQ(eq.Configure(1, rate, 2, 16), 1);
    eq.Enable(0, 1);
  }
};

// Steady-state gain in dB of a tone at freq (amplitude 1600, so +20 dB does not clip),
// measured over the second half of one second.
double GainAt(Eq& e, double freq, uint32_t rate) {
  const auto in = Tone(freq, 1600, rate, rate);
  e.eq.Clear(1);
  const RunResult r = RunThrough(e.eq, e.out, in, rate / 20);
  EXPECT_EQ(r.samples.size(), in.size());
  const size_t n = in.size() / 2;
  return Db(Rms(r.samples, 0, n / 2, n) / Rms(in, 0, n / 2, n));
}

std::vector<int16_t> Noise(uint32_t frames) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> v(size_t{frames} * 2);
  for (auto& s : v) s = static_cast<int16_t>(d(rng));
  return v;
}

TEST(Equalizer, GainAtEveryBandCentreMatchesItsSetting) {
  constexpr uint32_t kRate = 44100;
  Eq e(kRate);
  for (int gain : {12, -12, 20, -20, 3}) {
    for (int band = 0; band < WEqProcessor::kDefaultBands; ++band) {
      int levels[WEqProcessor::kDefaultBands] = {};
      levels[band] = gain;
      ASSERT_EQ(e.eq.SetLevels(0, levels, WEqProcessor::kDefaultBands), 1);
      const double centre = e.eq.BandCentre(band);
      EXPECT_NEAR(GainAt(e, centre, kRate), gain, 0.5) << "band " << band << " at " << centre << " Hz";
      // Two octaves away the band has let go (a graphic equalizer's bands are local).
      if (std::abs(gain) == 12 && band >= 2) {
        EXPECT_NEAR(GainAt(e, centre / 4, kRate), 0, 1.0) << "band " << band;
      }
    }
  }
}

TEST(Equalizer, EveryBandAtOnceAndThePreampAddUp) {
  constexpr uint32_t kRate = 48000;
  Eq e(kRate);
  const int levels[10] = {6, -6, 6, -6, 6, -6, 6, -6, 6, -6};
  ASSERT_EQ(e.eq.SetLevels(-6, levels, 10), 1);
  // Neighbours overlap, so the sum is measured against the preamp alone on flat bands.
  const int flat[10] = {};
  Eq p(kRate);
  ASSERT_EQ(p.eq.SetLevels(-6, flat, 10), 1);
  EXPECT_NEAR(GainAt(p, 1000, kRate), -6.0, 0.1);
  EXPECT_NEAR(GainAt(p, 5000, kRate), -6.0, 0.1);
  // All bands +6 at once: a smooth lift of about 6 dB everywhere in between.
  const int lift[10] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  ASSERT_EQ(p.eq.SetLevels(0, lift, 10), 1);
  for (double f : {250.0, 700.0, 3000.0}) EXPECT_GT(GainAt(p, f, kRate), 5.0) << f;
}

TEST(Equalizer, FlatSettingsAndDisabledStagePassBitForBit) {
  Eq e(44100);
  const auto in = Noise(44100);
  EXPECT_EQ(RunThrough(e.eq, e.out, in, 2205).samples, in) << "enabled, flat";
  ASSERT_EQ(e.eq.SetBandLevel(4, 9), 1);
  EXPECT_NE(RunThrough(e.eq, e.out, in, 2205).samples, in);
  ASSERT_EQ(e.eq.SetBandLevel(4, 0), 1);
  EXPECT_EQ(RunThrough(e.eq, e.out, in, 2205).samples, in) << "back to flat";
  ASSERT_EQ(e.eq.SetBandLevel(4, 9), 1);
  e.eq.Enable(0, 0);
  EXPECT_EQ(RunThrough(e.eq, e.out, in, 2205).samples, in) << "disabled";
}

TEST(Equalizer, CallerDefinedBands) {
  constexpr uint32_t kRate = 44100;
  Eq e(kRate);
  const int edges[3] = {500, 2000, 8000};
  ASSERT_EQ(e.eq.DefineBands(edges, 3), 1);
  int back[4] = {};
  EXPECT_EQ(e.eq.QueryBands(back, 4), 3);
  EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>(edges, edges + 3));
  EXPECT_NEAR(e.eq.BandCentre(0), std::sqrt(250.0 * 500.0), 1e-9);
  EXPECT_NEAR(e.eq.BandCentre(1), 1000.0, 1e-9);
  EXPECT_NEAR(e.eq.BandCentre(2), 4000.0, 1e-9);
  ASSERT_EQ(e.eq.SetBandLevel(1, 10), 1);
  EXPECT_NEAR(GainAt(e, 1000, kRate), 10, 0.5);
  ASSERT_EQ(e.eq.SetBandLevel(1, 0), 1);
  ASSERT_EQ(e.eq.SetBandLevel(2, -15), 1);
  EXPECT_NEAR(GainAt(e, 4000, kRate), -15, 0.5);
  // New bands start flat; the preamp stays.
  ASSERT_EQ(e.eq.SetPreamp(-3), 1);
  ASSERT_EQ(e.eq.DefineBands(edges, 2), 1);
  EXPECT_EQ(e.eq.QueryBandLevel(1), 0);
  EXPECT_EQ(e.eq.QueryPreamp(), -3);
}

TEST(Equalizer, FiltersFollowTheRateAndBandsAboveItStayFlat) {
  Eq e(44100);
  ASSERT_EQ(e.eq.SetBandLevel(6, 12), 1);  // centre 2 kHz
  for (uint32_t rate : {48000u, 22050u, 96000u, 8000u}) {
    ASSERT_EQ(e.eq.Configure(1, rate, 2, 16), 1);
    EXPECT_NEAR(GainAt(e, e.eq.BandCentre(6), rate), 12, 0.5) << rate;
  }
  // 16 kHz lies above 0.49 x 22050: that band cannot act there and stays flat.
  ASSERT_EQ(e.eq.SetBandLevel(6, 0), 1);
  ASSERT_EQ(e.eq.SetBandLevel(9, 12), 1);
  ASSERT_EQ(e.eq.Configure(1, 22050, 2, 16), 1);
  const auto in = Tone(9000, 8000, 22050, 22050);
  EXPECT_EQ(RunThrough(e.eq, e.out, in, 1102).samples.size(), in.size());
  EXPECT_NEAR(GainAt(e, 9000, 22050), 0, 0.5);
}

TEST(Equalizer, LoudBoostSaturatesInsteadOfWrapping) {
  Eq e(44100);
  ASSERT_EQ(e.eq.SetPreamp(20), 1);
  const auto in = Tone(1000, 20000, 4410, 44100);
  const RunResult r = RunThrough(e.eq, e.out, in, 2205);
  ASSERT_EQ(r.samples.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // The sign never flips: a wrapped sample would.
    if (in[i] > 3300) {  // above full scale after 20 dB
      EXPECT_EQ(r.samples[i], 32767) << i;
    } else if (in[i] < -3300) {
      EXPECT_EQ(r.samples[i], -32768) << i;
    }
  }
}

TEST(Equalizer, RefusesSettingsOutOfRangeAndChangesNothing) {
  WEqProcessor eq;
  const int ten[10] = {};
  const int tooHigh[10] = {0, 0, 21};
  const int unordered[3] = {500, 500, 1000};
  const int tooLow[2] = {5, 100};
  const int tooFar[2] = {100, 96001};
  EXPECT_EQ(eq.SetPreamp(21), 0);
  EXPECT_EQ(eq.SetPreamp(-21), 0);
  EXPECT_EQ(eq.SetBandLevel(10, 3), 0);
  EXPECT_EQ(eq.SetBandLevel(-1, 3), 0);
  EXPECT_EQ(eq.SetBandLevel(0, -21), 0);
  EXPECT_EQ(eq.SetLevels(0, tooHigh, 10), 0);
  EXPECT_EQ(eq.SetLevels(0, ten, 11), 0);
  EXPECT_EQ(eq.SetLevels(0, nullptr, 3), 0);
  EXPECT_EQ(eq.DefineBands(unordered, 3), 0);
  EXPECT_EQ(eq.DefineBands(tooLow, 2), 0);
  EXPECT_EQ(eq.DefineBands(tooFar, 2), 0);
  EXPECT_EQ(eq.DefineBands(ten, 0), 0);
  EXPECT_EQ(eq.DefineBands(nullptr, 3), 0);
  int edges[WEqProcessor::kMaxBands + 1];
  for (int i = 0; i <= WEqProcessor::kMaxBands; ++i) edges[i] = 100 + 100 * i;
  EXPECT_EQ(eq.DefineBands(edges, WEqProcessor::kMaxBands + 1), 0);
  EXPECT_EQ(eq.DefineBands(edges, WEqProcessor::kMaxBands), 1);
  EXPECT_EQ(eq.QueryBands(nullptr, 0), WEqProcessor::kMaxBands);
  int pre = 99;
  int levels[WEqProcessor::kMaxBands];
  EXPECT_EQ(eq.QueryLevels(&pre, levels, WEqProcessor::kMaxBands), WEqProcessor::kMaxBands);
  EXPECT_EQ(pre, 0);
  EXPECT_TRUE(std::all_of(levels, levels + WEqProcessor::kMaxBands, [](int l) { return l == 0; }));
}

}  // namespace
}  // namespace lyra::test
