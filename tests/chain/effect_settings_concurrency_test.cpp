// Every effect stage working while another thread changes its settings and a third reads
// the status flags, as the engine's owner and user-interface threads do during playback.
// Under ThreadSanitizer this must be free of races; the audio keeps coming with source
// positions that only move forward.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chain_fixture.h"
#include "effect_support.h"

namespace lyra::test {
namespace {

TEST(EffectSettingsConcurrency, SettingsChangeWhileEveryStageWorks) {
  RoadChain c;
  constexpr uint32_t kRate = 44100, kBlock = 2205, kBlocks = 120;
  ASSERT_EQ(c.input.Configure(1, kRate, 2, 16), 1);
  const int levels[3] = {4, -4, 6};
  ASSERT_EQ(c.equalizer.SetLevels(-2, levels, 3), 1);
  c.equalizer.Enable(0, 1);
  c.echo.Enable(0, 1);
  ASSERT_EQ(c.centerCut.SetMode(1, 0, 70), 1);
  ASSERT_EQ(c.tempoPitch.SetTempo(120), 1);
  c.tempoPitch.Enable(0, 1);

  std::atomic<bool> done{false};
  std::thread owner([&] {
    int round = 0;
    while (!done.load(std::memory_order_relaxed)) {
      ++round;
      const int gains[2] = {round % 7, -(round % 5)};
      c.equalizer.SetLevels(round % 3, gains, 2);
      c.equalizer.SetBandLevel(round % 10, round % 9 - 4);
      const WEchoProcessor::Tap tap{20 + round % 200, 30, 40, round % 60, 10};
      c.echo.SetTaps(&tap, round % 2);
      c.centerCut.SetMode(round % 4 != 0, round % 3, 50 + round % 50);
      c.tempoPitch.SetTempo(80 + round % 60);
      c.tempoPitch.SetPitch(90 + round % 20);
      c.echo.Enable(0, round % 5 != 0);
      std::this_thread::yield();
    }
  });
  std::thread status([&] {
    long seen = 0;
    while (!done.load(std::memory_order_relaxed)) {
      seen += c.echo.IsEnabled() + c.equalizer.IsEnabled() + c.centerCut.IsEnabled() + c.centerCut.Mode() +
              c.tempoPitch.Tempo();
      std::this_thread::yield();
    }
    EXPECT_GT(seen, 0);
  });

  const auto tone = Tone(500, 9000, kBlock, kRate, 0.6);
  std::vector<int16_t> dst(8192 * 2);
  uint32_t lastEnd = 0;
  uint64_t heard = 0;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    auto samples = tone;
    SampleBlock block{samples.data(), kBlock, b * kBlock, (b + 1) * kBlock, 4, 0, 0};
    ASSERT_EQ(c.input.PushData(&block), 1) << c.input.ErrorText();
    for (;;) {
      SampleBlock req{dst.data(), 8192, 0, 0, 0, 0, 0};
      const uint32_t n = c.output.PullData(&req);
      if (!n) break;
      EXPECT_GE(req.startPosition, lastEnd);
      lastEnd = req.endPosition;
      heard += n;
    }
  }
  done = true;
  owner.join();
  status.join();
  ASSERT_EQ(c.input.Flush(1), 1);
  SampleBlock req{dst.data(), 8192, 0, 0, 0, 0, 0};
  while (uint32_t n = c.output.PullData(&req)) {
    lastEnd = req.endPosition;
    heard += n;
    req = SampleBlock{dst.data(), 8192, 0, 0, 0, 0, 0};
  }
  // The positions reach the last block. Exactly its end only when the tempo held still:
  // a ratio that changed while the library held audio can leave the tail's positions
  // with no frame to carry them (less than a block).
  EXPECT_LE(lastEnd, kBlocks * kBlock);
  EXPECT_GE(lastEnd, (kBlocks - 1) * kBlock);
  EXPECT_GT(heard, uint64_t{kBlocks} * kBlock / 2);
  EXPECT_EQ(c.input.Clear(1), 1);
}

}  // namespace
}  // namespace lyra::test
