// The device failing the engine: lost under playback (the sound server died), which
// ends the stream as a wave-output failure the caller can see, and sample rates the
// device cannot play in bounded time, refused at the start.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/wave_bytes.h"
#include "engine_test_util.h"
#include "platform/WaveOut.h"

namespace lyra::test {
namespace {

TEST(EngineLostDevice, PlaybackEndsAsAWaveOutputFailure) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 3));

  // A stream that plays to its end is no failure.
  ASSERT_EQ(1, engine->StartPlayback());
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  control->StopAutoComplete();
  PlaybackStatus s{};
  engine->QueryStatus(&s);
  EXPECT_STREQ("No error.", engine->LastErrorText());

  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  engine->QueryStatus(&s);
  EXPECT_EQ(1, s.playing);
  EXPECT_STREQ("No error.", engine->LastErrorText()) << "no failure while it plays";
  control->Lose();
  // It looks for a device again for a few seconds; this one stays lost.
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 15000)) << "the thread saw the loss";
  engine->QueryStatus(&s);
  EXPECT_EQ(0, s.playing);
  EXPECT_EQ(0, s.paused);
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
  EXPECT_GE(control->CloseCount(), 2u) << "the lost device is closed";
  EXPECT_EQ(control->CloseCount(), control->OpenCount()) << "every device it tried is closed";
}

// A 16-bit stereo WAVE of frames frames at rate, shaped by hand (no tool writes 1 Hz).
std::vector<uint8_t> WaveAt(uint32_t rate, uint32_t frames) {
  std::vector<uint32_t> v(frames);
  for (uint32_t i = 0; i < frames; ++i) v[i] = 0x10002000u + i;
  return StereoWave16(rate, v);
}

// On the real road (SDL's dummy driver): one period at these rates would hold up a
// stop for seconds, so the start fails with the wave-output text and the reason.
TEST(EngineDeviceRate, RatesTooLowToStopInTimeAreRefusedAtTheStart) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (uint32_t rate : {1u, 20u, 3999u}) {
    SCOPED_TRACE(rate);
    const std::string path = dir + "/low.wav";
    ASSERT_TRUE(WriteFileBytes(path, WaveAt(rate, rate * 2 + 10)));
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    if (!engine->LoadFile(path.c_str(), 3)) continue;  // refused earlier: fine as well
    EXPECT_EQ(0, engine->StartPlayback());
    EXPECT_STREQ("Wave output error.", engine->LastErrorText());
    EXPECT_NE(WaveOutProblem().find("below the 4000 Hz"), std::string::npos) << WaveOutProblem();
    EXPECT_TRUE(Stopped(engine.get()));
  }
  // The lowest rate it plays.
  const std::string path = dir + "/ok.wav";
  ASSERT_TRUE(WriteFileBytes(path, WaveAt(4000, 400)));
  EnginePtr engine = MakeEngine();
  ASSERT_EQ(1, engine->LoadFile(path.c_str(), 3)) << engine->LastErrorText();
  EXPECT_EQ(1, engine->StartPlayback()) << WaveOutProblem();
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 10000));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
