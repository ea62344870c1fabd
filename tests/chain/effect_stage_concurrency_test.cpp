// Effect stages are switched and queried from other threads while the playback thread
// drives the chain; each stage's private lock must keep that free of races, and audio
// keeps flowing unchanged meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chain_fixture.h"

namespace lyra::test {
namespace {

TEST(EffectStageConcurrency, TogglingStagesWhilePushingAndPulling) {
  RoadChain c;
  ASSERT_EQ(c.input.Configure(1, 44100, 2, 16), 1);
  // Neutral settings, so that switching the stages on leaves the audio as it is; the
  // center cut, which changes audio whenever it is on, only has its mode switched.
  ASSERT_EQ(c.echo.SetTaps(nullptr, 0), 1);
  constexpr uint32_t kBlock = 441, kBlocks = 400;
  std::atomic<bool> done{false};

  // Settings changes touch only the stage itself (no forwarding), as the engine's
  // setting operations do.
  std::thread toggler([&] {
    int on = 0;
    while (!done.load(std::memory_order_relaxed)) {
      on ^= 1;
      c.equalizer.Enable(0, on);
      c.echo.Enable(0, on);
      c.centerCut.SetMode(0, on, 100);
      c.tempoPitch.Enable(0, on);
      // Only this thread switches them, so each reads back what it was given.
      EXPECT_EQ(c.equalizer.IsEnabled(), on);
      EXPECT_EQ(c.centerCut.IsEnabled(), 0);
      EXPECT_EQ(c.centerCut.Mode(), on);
      std::this_thread::yield();
    }
  });

  std::vector<int16_t> expected, heard;
  std::vector<int16_t> dst(kBlock * 2);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    auto src = CountingFrames(kBlock, static_cast<int16_t>(b * 7));
    expected.insert(expected.end(), src.begin(), src.end());
    SampleBlock block = MakeBlock(src, b * kBlock, (b + 1) * kBlock);
    ASSERT_EQ(c.input.PushData(&block), 1);
    SampleBlock req{dst.data(), kBlock, 0, 0, 0, 0, 0};
    ASSERT_EQ(c.output.PullData(&req), kBlock);
    EXPECT_EQ(req.startPosition, b * kBlock);
    heard.insert(heard.end(), dst.begin(), dst.end());
    // The status query reads the flags from yet another thread than the one switching.
    const int eq = c.equalizer.IsEnabled();
    EXPECT_TRUE(eq == 0 || eq == 1);
    if (b % 50 == 0) {
      ASSERT_EQ(c.input.Flush(1), 1);
    }
  }
  done = true;
  toggler.join();
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(c.input.Clear(1), 1);
}

}  // namespace
}  // namespace lyra::test
