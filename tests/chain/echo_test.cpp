// The echo measured by its impulse response: every tap at its delay with its level, the
// feedback's repeats, per channel, across block edges; no taps or disabled is bit-exact.
#include <gtest/gtest.h>

#include <map>

#include "chain/WEchoProcessor.h"
#include "effect_support.h"

namespace lyra::test {
namespace {

struct Echo {
  WEchoProcessor echo;
  WOutputProcessor out;
  explicit Echo(uint32_t rate) {
    echo.SetNextStage(&out);
    EXPECT_EQ(echo.Configure(1, rate, 2, 16), 1);
    echo.Enable(0, 1);
  }
};

// Non-zero samples of one channel, by frame.
std::map<size_t, int> NonZero(const std::vector<int16_t>& v, int channel) {
  std::map<size_t, int> m;
  for (size_t i = 0; i < v.size() / 2; ++i)
    if (v[2 * i + channel] != 0) m[i] = v[2 * i + channel];
  return m;
}

TEST(Echo, ImpulseResponseHasEveryTapAtItsSampleAndLevel) {
  constexpr uint32_t kRate = 44100;
  Echo e(kRate);
  const WEchoProcessor::Tap taps[2] = {{100, 50, 80, 50, 0}, {37, 25, 25, 0, 0}};
  ASSERT_EQ(e.echo.SetTaps(taps, 2), 1);
  std::vector<int16_t> in(size_t{kRate} * 2, 0);
  constexpr size_t kAt = 1000;
  in[2 * kAt] = 16000;
  in[2 * kAt + 1] = -16000;
  // Blocks of 441 frames: the delays (4410 and 1632 frames) cross block edges.
  const RunResult r = RunThrough(e.echo, e.out, in, 441);
  ASSERT_EQ(r.samples.size(), in.size());
  const std::map<size_t, int> left{{kAt, 16000},        {kAt + 1632, 4000}, {kAt + 4410, 8000},
                                   {kAt + 8820, 4000},  {kAt + 13230, 2000}, {kAt + 17640, 1000},
                                   {kAt + 22050, 500},  {kAt + 26460, 250}, {kAt + 30870, 125},
                                   {kAt + 35280, 62}, {kAt + 39690, 31}};
  const std::map<size_t, int> right{{kAt, -16000}, {kAt + 1632, -4000}, {kAt + 4410, -12800}};
  EXPECT_EQ(NonZero(r.samples, 0), left);
  EXPECT_EQ(NonZero(r.samples, 1), right);
}

TEST(Echo, RateDecidesTheDelayInFrames) {
  for (uint32_t rate : {8000u, 48000u, 96000u}) {
    Echo e(rate);
    const WEchoProcessor::Tap tap{250, 100, 100, 0, 0};
    ASSERT_EQ(e.echo.SetTaps(&tap, 1), 1);
    std::vector<int16_t> in(size_t{rate} * 2, 0);
    in[0] = in[1] = 1000;
    const RunResult r = RunThrough(e.echo, e.out, in, rate / 20);
    const std::map<size_t, int> expected{{0, 1000}, {rate / 4, 1000}};
    EXPECT_EQ(NonZero(r.samples, 0), expected) << rate;
  }
}

TEST(Echo, NoTapsOrDisabledPassBitForBitAndClearSilencesTheTail) {
  Echo e(44100);
  const auto in = Tone(523, 12000, 22050, 44100);
  e.echo.Enable(0, 0);
  EXPECT_EQ(RunThrough(e.echo, e.out, in, 2205).samples, in) << "disabled";
  e.echo.Enable(0, 1);
  EXPECT_NE(RunThrough(e.echo, e.out, in, 2205).samples, in) << "the default tap";
  ASSERT_EQ(e.echo.SetTaps(nullptr, 0), 1);
  EXPECT_EQ(RunThrough(e.echo, e.out, in, 2205).samples, in) << "no taps";

  // After Clear (a seek) nothing of the audio before it comes back.
  const WEchoProcessor::Tap tap{50, 100, 100, 90, 90};
  ASSERT_EQ(e.echo.SetTaps(&tap, 1), 1);
  RunThrough(e.echo, e.out, in, 2205);
  e.echo.Clear(1);
  const std::vector<int16_t> silence(44100 * 2, 0);
  EXPECT_EQ(RunThrough(e.echo, e.out, silence, 2205).samples, silence);
}

TEST(Echo, LongFeedbackTailDiesToExactSilence) {
  Echo e(44100);
  const WEchoProcessor::Tap tap{10, 100, 100, 90, 90};
  ASSERT_EQ(e.echo.SetTaps(&tap, 1), 1);
  std::vector<int16_t> in(size_t{44100} * 10 * 2, 0);
  in[0] = in[1] = 32767;
  const RunResult r = RunThrough(e.echo, e.out, in, 2205);
  ASSERT_EQ(r.samples.size(), in.size());
  // 0.9 per 10 ms: below half a step after about 1 s; the last 8 s are all zero.
  EXPECT_TRUE(std::all_of(r.samples.begin() + 2 * 44100 * 2, r.samples.end(), [](int16_t s) { return s == 0; }));
}

TEST(Echo, RefusesTapsOutOfRange) {
  WEchoProcessor echo;
  const WEchoProcessor::Tap bad[] = {{0, 50, 50, 0, 0},   {2001, 50, 50, 0, 0}, {100, 101, 50, 0, 0},
                                     {100, 50, -1, 0, 0}, {100, 50, 50, 91, 0}, {100, 50, 50, 0, -1}};
  for (const auto& t : bad) EXPECT_EQ(echo.SetTaps(&t, 1), 0) << t.delayMilliseconds;
  WEchoProcessor::Tap nine[9];
  for (auto& t : nine) t = WEchoProcessor::kDefaultTap;
  EXPECT_EQ(echo.SetTaps(nine, 9), 0);
  EXPECT_EQ(echo.SetTaps(nine, 8), 1);
  WEchoProcessor::Tap back[8];
  EXPECT_EQ(echo.QueryTaps(back, 8), 8);
  EXPECT_EQ(back[7].delayMilliseconds, WEchoProcessor::kDefaultTap.delayMilliseconds);
  EXPECT_EQ(echo.SetTaps(nullptr, 1), 0);
}

}  // namespace
}  // namespace lyra::test

namespace lyra::test {
namespace {

// A crafted header's rate of billions: the disabled stage takes no memory, switching it
// on is refused and audio still passes.
TEST(Echo, AbsurdRateTakesNoMemoryAndCannotBeSwitchedOn) {
  WEchoProcessor echo;
  WOutputProcessor out;
  echo.SetNextStage(&out);
  ASSERT_EQ(echo.Configure(1, 4000000000u, 2, 16), 1);
  EXPECT_EQ(echo.Enable(0, 1), 0);
  EXPECT_EQ(echo.IsEnabled(), 0);
  EXPECT_STREQ(echo.ErrorText(), "WEchoProcessor::Configure->Can't allocate the delay lines.");
  const auto in = Tone(1000, 5000, 1000, 44100);
  EXPECT_EQ(RunThrough(echo, out, in, 500).samples, in);
  // Back to a real rate it switches on.
  ASSERT_EQ(echo.Configure(1, 44100, 2, 16), 1);
  EXPECT_EQ(echo.Enable(0, 1), 1);
}

}  // namespace
}  // namespace lyra::test
