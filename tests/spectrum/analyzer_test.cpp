/*
 * Checks a spectrum analyzer against hand-computed levels and a slow direct transform in double
 * precision. The tests follow the order the analyzer needs: SetFormat, then SetWindow if a window
 * is wanted, then Analyze on one block of the configured size, then the getters for amplitudes or
 * phases. Expected levels rest on one mapping: the bin's magnitude over the whole-number root of
 * the block size, plus one, in decibels with the fraction cut off. Refused calls must return 0 and
 * leave the earlier state readable.
 */
#include "spectrum/WSpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace lyra {
namespace {

// Left goes in the low half, right in the high half. The casts through uint16_t stop a negative
// sample from spreading its sign bits over the other channel: Frame(-100, 7) is 0x0007FF9C.
uint32_t Frame(int16_t left, int16_t right) {
  return static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
}

// Decibel value from a direct double-precision DFT, by the same mapping.
int32_t ReferenceDb(const std::vector<double>& x, uint32_t k) {
  const size_t n = x.size();
  double c = 0, s = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * static_cast<double>(k) * static_cast<double>(i) / static_cast<double>(n);
    c += x[i] * std::cos(a);
    s += x[i] * std::sin(a);
  }
  // The root is cut to a whole number before dividing: 512 gives 22, not 22.63.
  const double root = std::floor(std::sqrt(static_cast<double>(n)));
  // The sine sum is zero in theory at the first and last bins, so only the cosine sum counts there
  // and rounding noise stays out.
  const double m = (k == 0 || k == n / 2) ? std::fabs(c) : std::sqrt(c * c + s * s);
  // Adding 1 maps silence to 0 dB instead of the logarithm of zero.
  return static_cast<int32_t>(20.0 * std::log10(m / root + 1.0));
}

// Fields stand in SetFormat's argument order, so a table row reads like the call.
struct Format {
  uint32_t n, rate, channels, bits;
};

TEST(AnalyzerFormat, RefusesInvalidFormatsAndKeepsTheOldOne) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(256, 48000, 2, 16), 1);
  // Refused are sizes that are not a power of two from 2 up, 12 and 24 bits, a zero rate, and 0 or
  // 3 channels. The last row is a power of two and still refused: size has an upper limit too.
  const Format bad[] = {
      {0, 44100, 2, 16},   {1, 44100, 2, 16},  {3, 44100, 2, 16},  {384, 44100, 2, 16},
      {512, 44100, 2, 24}, {512, 44100, 2, 12}, {512, 0, 2, 16},     {512, 44100, 0, 16},
      {512, 44100, 3, 16}, {0x80000000u, 44100, 2, 16},
  };
  // No row uses size 256 or rate 48000, so a refused call that stored either value before failing
  // would show here.
  for (const Format& f : bad) {
    EXPECT_EQ(a.SetFormat(f.n, f.rate, f.channels, f.bits), 0) << f.n << " " << f.bits;
    EXPECT_EQ(a.FftSize(), 256u);
    EXPECT_EQ(a.BinCount(), 129u);
    EXPECT_EQ(a.SampleRate(), 48000u);
  }
}

TEST(AnalyzerFormat, SmallestSizeHasTwoBins) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(2, 44100, 2, 16), 1);
  EXPECT_EQ(a.BinCount(), 2u);
  int32_t f[2];
  EXPECT_EQ(a.GetBinFrequencies(f), 2u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1], 22050);
  // Left sums to 0 and alternates to -200; right sums to 14 and alternates to 0. That puts each
  // channel's level in a different bin, 46 dB for left and 23 dB for right.
  const uint32_t frames[2] = {Frame(-100, 7), Frame(100, 7)};
  ASSERT_EQ(a.Analyze(frames, 2), 1);
  int32_t l[2], r[2];
  ASSERT_EQ(a.GetAmplitudes(l, r), 1);
  // |C_1| = 200, R = 1.
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[1], static_cast<int32_t>(20.0 * std::log10(201.0)));
  EXPECT_EQ(r[0], static_cast<int32_t>(20.0 * std::log10(15.0)));
  EXPECT_EQ(r[1], 0);
}

TEST(AnalyzerFormat, UnconfiguredOperationsFail) {
  WSpectrumAnalyzer a;
  int32_t out[4];
  uint32_t frames[4] = {};
  EXPECT_EQ(a.SetWindow(3), 0);
  EXPECT_EQ(a.Analyze(frames, 4), 0);
  EXPECT_EQ(a.GetAmplitudes(out, out), 0);
  EXPECT_EQ(a.GetPhases(out, out), 0);
  EXPECT_EQ(a.GetBinFrequencies(out), 0u);
  // The refused SetWindow(3) above must not have stored its type: the default 1 remains.
  EXPECT_EQ(a.WindowType(), 1u);
  ASSERT_EQ(a.SetFormat(4, 8000, 1, 16), 1);
  a.Reset();
  EXPECT_EQ(a.FftSize(), 0u);
  EXPECT_EQ(a.GetAmplitudes(out, nullptr), 0);
}

TEST(AnalyzerFormat, BinFrequenciesInSinglePrecision) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(512, 44100, 2, 16), 1);
  // Exact comparison works because 44100 / 512 is 86 + 17/128, which a float holds without
  // rounding.
  EXPECT_EQ(a.BinFrequency()[1], 86.1328125f);
  EXPECT_EQ(a.BinFrequency()[256], 22050.0f);
  std::vector<int32_t> f(257);
  EXPECT_EQ(a.GetBinFrequencies(f.data()), 257u);
  EXPECT_EQ(f[1], 86);
  EXPECT_EQ(f[2], 172);
  EXPECT_EQ(f[256], 22050);
  // A null array still yields the bin count, so a caller can ask for the size first.
  EXPECT_EQ(a.GetBinFrequencies(nullptr), 257u);
  // This accessor keeps the fraction, 22.63, while the level tests divide by 22.
  EXPECT_FLOAT_EQ(a.RootSize(), std::sqrt(512.0f));
}

TEST(AnalyzerFormat, BinFrequenciesOfTheHighestRateStayInRange) {
  // 4294967295 Hz rounds to 2^32 in single precision: the half-rate bin is 2^31 Hz, one
  // more than an int holds.
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(4, 4294967295u, 2, 16), 1);
  int32_t f[3];
  ASSERT_EQ(a.GetBinFrequencies(f), 3u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1], 1073741824);
  // The value is held at the largest int; a plain conversion of 2^31 would be out of range.
  EXPECT_EQ(f[2], INT32_MAX);
}

TEST(AnalyzerWindow, RectangularUntilSetWindowEvenIfTypeNamesAnother) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(64, 44100, 2, 16), 1);
  ASSERT_EQ(a.SetWindow(3), 1);
  EXPECT_EQ(a.Window()[0], 0.0f);
  ASSERT_EQ(a.SetFormat(128, 44100, 2, 16), 1);
  // SetFormat keeps the type number but fills the coefficients with 1, so a caller must call
  // SetWindow again after a format change.
  EXPECT_EQ(a.WindowType(), 3u);
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(a.Window()[i], 1.0f) << i;
}

TEST(AnalyzerWindow, CoefficientsOfEveryWindow) {
  // First coefficient and symmetry for N = 64 (M = 63).
  struct Case {
    uint32_t id;
    double first;
  };
  const double M = 63.0;
  // Each value is the window's formula at n = 0. An unknown id such as 99 is accepted and acts as
  // rectangular.
  const Case cases[] = {
      {0, 1.0},
      {1, 1.0},
      {2, 0.53836 - 0.46164},
      {3, 0.0},
      {4, 0.0},
      {5, 0.0},  // sin(-pi) / -pi
      {6, 0.0},
      {7, 1.0 / 64.0},
      {8, std::exp(-0.5 / 0.09)},
      {9, 0.62 - 0.24 - 0.38},
      {10, 0.0},
      {11, 0.355768 - 0.487396 + 0.144232 - 0.012604},
      {12, 0.35875 - 0.48829 + 0.14128 - 0.01168},
      {13, 0.3635819 - 0.4891755 + 0.1365995 - 0.0106411},
      {14, 1 - 1.93 + 1.29 - 0.388 + 0.032},
      {15, 1.0},
      {99, 1.0},
  };
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(64, 44100, 2, 16), 1);
  for (const Case& c : cases) {
    ASSERT_EQ(a.SetWindow(c.id), 1);
    const float* w = a.Window();
    EXPECT_NEAR(w[0], c.first, 1e-6) << c.id;
    for (int n = 0; n < 64; ++n) EXPECT_NEAR(w[n], w[63 - n], 1e-6) << c.id << " at " << n;
  }
  // A point in the middle for the ones with a simple closed form.
  ASSERT_EQ(a.SetWindow(3), 1);
  EXPECT_NEAR(a.Window()[20], 0.5 * (1 - std::cos(2 * M_PI * 20 / M)), 1e-7);
  ASSERT_EQ(a.SetWindow(6), 1);
  EXPECT_NEAR(a.Window()[20], (2 / M) * (M / 2 - std::fabs(20 - M / 2)), 1e-7);
  ASSERT_EQ(a.SetWindow(5), 1);
  // x runs from -1 to 1 over the block. With 64 points it would be 0 only at n = 31.5, so the
  // division below never meets 0 / 0; n = 20 gives -0.365.
  const double x = 2 * 20 / M - 1;
  EXPECT_NEAR(a.Window()[20], std::sin(M_PI * x) / (M_PI * x), 1e-7);
}

TEST(AnalyzerSpectrum, ConstantInputHasOnlyTheZeroBin) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(512, 44100, 2, 16), 1);
  std::vector<uint32_t> frames(512, Frame(1000, -3000));
  ASSERT_EQ(a.Analyze(frames.data(), 512), 1);
  std::vector<int32_t> l(257), r(257);
  ASSERT_EQ(a.GetAmplitudes(l.data(), r.data()), 1);
  // m_0 = N |v|, divided by R = 22 in single precision.
  EXPECT_EQ(l[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(512000.0f / 22.0f + 1.0))));
  // 1536000 / 22 + 1 is 96.88 dB, expected as 96: the fraction is cut, not rounded. The negative
  // input also shows that the sign does not matter.
  EXPECT_EQ(r[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(1536000.0f / 22.0f + 1.0))));
  for (int k = 1; k < 257; ++k) {
    // Small rounding residue is tolerated: a magnitude over root below about 0.122 stays under 1
    // dB and becomes 0.
    EXPECT_EQ(l[k], 0) << k;
    EXPECT_EQ(r[k], 0) << k;
  }
}

TEST(AnalyzerSpectrum, AlternatingInputAtTheHalfRateEitherSign) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(256, 44100, 2, 16), 1);
  std::vector<uint32_t> frames(256);
  for (int i = 0; i < 256; ++i) {
    const int16_t v = (i % 2) ? 500 : -500;
    frames[i] = Frame(v, static_cast<int16_t>(-v));
  }
  ASSERT_EQ(a.Analyze(frames.data(), 256), 1);
  std::vector<int32_t> l(129), r(129);
  ASSERT_EQ(a.GetAmplitudes(l.data(), r.data()), 1);
  // The half-rate bin sums to -128000 on the left and +128000 on the right; both give 20
  // log10(8001), 78 after the cut.
  const int32_t want = static_cast<int32_t>(20.0 * std::log10(128000.0 / 16.0 + 1.0));
  EXPECT_EQ(l[128], want);
  EXPECT_EQ(r[128], want);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[64], 0);
}

TEST(AnalyzerSpectrum, CosineAtBinEightMatchesADirectTransform) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(512, 44100, 2, 16), 1);
  std::vector<uint32_t> frames(512);
  std::vector<double> left(512), right(512);
  for (int n = 0; n < 512; ++n) {
    const auto v = static_cast<int16_t>(std::lround(32767.0 * std::cos(2 * M_PI * 8 * n / 512.0)));
    const auto w = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 40 * n / 512.0)));
    frames[n] = Frame(v, w);
    left[n] = v;
    right[n] = w;
  }
  ASSERT_EQ(a.Analyze(frames.data(), 512), 1);
  std::vector<int32_t> l(257), r(257);
  ASSERT_EQ(a.GetAmplitudes(l.data(), r.data()), 1);
  // The tone gives 32767 * 256 / 22, about 381289, which is 111.6 dB.
  EXPECT_EQ(l[8], 111);
  for (uint32_t k = 0; k < 257; ++k) {
    // Elsewhere only the rounding of the samples, which is periodic and lands on the
    // harmonics of bin 8: far below the tone.
    if (k != 8) {
      EXPECT_LE(l[k], 12) << k;
    }
    // One decibel of slack, since a tiny difference near a whole number moves the cut value by
    // one.
    EXPECT_NEAR(l[k], ReferenceDb(left, k), 1) << k;
    EXPECT_NEAR(r[k], ReferenceDb(right, k), 1) << k;
  }
  EXPECT_GE(r[40], 90);
}

TEST(AnalyzerSpectrum, PhasesInWholeDegrees) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(256, 44100, 2, 16), 1);
  std::vector<uint32_t> frames(256);
  for (int n = 0; n < 256; ++n) {
    const double t = 2 * M_PI * 16 * n / 256.0;
    // Left: cos(t - 45 deg) has C = S > 0; right: cos(t + 30 deg) has S / C = -tan 30.
    frames[n] = Frame(static_cast<int16_t>(std::lround(20000 * std::cos(t - M_PI / 4))),
                      static_cast<int16_t>(std::lround(20000 * std::cos(t + M_PI / 6))));
  }
  ASSERT_EQ(a.Analyze(frames.data(), 256), 1);
  std::vector<int32_t> l(129), r(129);
  ASSERT_EQ(a.GetPhases(l.data(), r.data()), 1);
  // Sample rounding can leave the angle just short of 45 degrees, and the cut then gives 44.
  EXPECT_GE(l[16], 44);
  EXPECT_LE(l[16], 45);
  EXPECT_GE(r[16], -30);
  EXPECT_LE(r[16], -29);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[128], 0);

  // Silence: C = 0 everywhere in between gives 90.
  std::vector<uint32_t> zero(256, 0);
  ASSERT_EQ(a.Analyze(zero.data(), 256), 1);
  // A null right array is allowed: only the left phases are written.
  ASSERT_EQ(a.GetPhases(l.data(), nullptr), 1);
  EXPECT_EQ(l[5], 90);
  EXPECT_EQ(l[0], 0);
}

TEST(AnalyzerSpectrum, RefusedAnalysisKeepsThePreviousSpectrum) {
  WSpectrumAnalyzer a;
  ASSERT_EQ(a.SetFormat(128, 44100, 2, 16), 1);
  std::vector<uint32_t> frames(128);
  for (int n = 0; n < 128; ++n)
    frames[n] = Frame(static_cast<int16_t>(std::lround(10000 * std::cos(2 * M_PI * 5 * n / 128.0))), 0);
  ASSERT_EQ(a.Analyze(frames.data(), 128), 1);
  std::vector<int32_t> before(65), after(65);
  a.GetAmplitudes(before.data(), nullptr);
  // A loud constant would leave bin 5 at 0, so accepting any of these calls would change the
  // spectrum compared below.
  std::vector<uint32_t> other(256, Frame(3000, 3000));
  EXPECT_EQ(a.Analyze(other.data(), 256), 0);
  EXPECT_EQ(a.Analyze(other.data(), 127), 0);
  EXPECT_EQ(a.Analyze(nullptr, 128), 0);
  a.GetAmplitudes(after.data(), nullptr);
  EXPECT_EQ(before, after);
  // Rules out two silent spectra comparing equal; the tone gives about 95 dB here.
  EXPECT_GT(before[5], 80);
}

TEST(AnalyzerSpectrum, OtherSampleForms) {
  // One channel of 16-bit samples fills the left spectrum only.
  WSpectrumAnalyzer mono;
  ASSERT_EQ(mono.SetFormat(8, 8000, 1, 16), 1);
  const int16_t m[8] = {100, 100, 100, 100, 100, 100, 100, 100};
  ASSERT_EQ(mono.Analyze(m, 8), 1);
  // The 9s show that the unused right channel is written as 0, not left untouched.
  int32_t l[5], r[5] = {9, 9, 9, 9, 9};
  mono.GetAmplitudes(l, r);
  EXPECT_EQ(l[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(800.0f / 2.0f + 1.0))));
  EXPECT_EQ(r[0], 0);
  // 8-bit stereo: two signed bytes per frame.
  WSpectrumAnalyzer b8;
  ASSERT_EQ(b8.SetFormat(4, 8000, 2, 8), 1);
  const int8_t s8[8] = {-10, 20, -10, 20, -10, 20, -10, 20};
  ASSERT_EQ(b8.Analyze(s8, 4), 1);
  b8.GetAmplitudes(l, r);
  // Four samples of -10 sum to -40, giving 26 dB. Read as unsigned bytes they would be 246 each
  // and the level far higher.
  EXPECT_EQ(l[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(40.0f / 2.0f + 1.0))));
  EXPECT_EQ(r[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(80.0f / 2.0f + 1.0))));
  // 32-bit stereo: two words per frame, full range kept.
  WSpectrumAnalyzer b32;
  ASSERT_EQ(b32.SetFormat(4, 8000, 2, 32), 1);
  // 1 << 24 has no bits in its low 16, so a reader that kept only those would see silence. The
  // expected level is 150 dB.
  const int32_t s32[8] = {1 << 24, 0, 1 << 24, 0, 1 << 24, 0, 1 << 24, 0};
  ASSERT_EQ(b32.Analyze(s32, 4), 1);
  b32.GetAmplitudes(l, r);
  EXPECT_EQ(l[0], static_cast<int32_t>(static_cast<float>(20.0 * std::log10(4.0f * 16777216.0f / 2.0f + 1.0))));
}

}  // namespace
}  // namespace lyra
