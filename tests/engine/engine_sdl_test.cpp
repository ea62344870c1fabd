// Playback on the real road through SDL's dummy driver, which plays in real time into
// nothing: status while playing, the end of a stream, stop, pause, and a machine
// without any sound device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

// Buffers finish in real time here, so tests wait for a state and compare positions with bounds
// where another buffer may finish in between. The driver is chosen through the environment, which
// has to be set before the engine brings up SDL audio.
class EngineSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine = MakeEngine();
    ASSERT_TRUE(engine);
  }
  void Load(const char* name) {
    ASSERT_EQ(1, engine->LoadFile(FixturePath(name).c_str(), 1000)) << engine->LastErrorText();
  }
  EnginePtr engine;
};

TEST_F(EngineSdlTest, WaveStreamPlaysToItsEndInFiftyMillisecondSteps) {
  Load("eng_partial_44k.wav");  // 7615 frames, 173 ms
  ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
  EXPECT_EQ(1, Status(engine.get()).playing);
  std::vector<uint32_t> seen;
  // The position is sampled on every poll, including the one that finds the engine stopped. The
  // possible values are 0, 2205, 4410, 6615 and, after the short last buffer, 7615.
  ASSERT_TRUE(WaitFor([&] {
    seen.push_back(Position(engine.get()).samples);
    return Stopped(engine.get());
  }));
  for (uint32_t p : seen) EXPECT_TRUE(p % 2205 == 0 || p == 7615) << p;
  // At least one poll must catch the first 50 ms step, which shows that the position moved during
  // playback and not just at the end.
  EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), 2205u));
  EXPECT_EQ(0u, Position(engine.get()).samples);
  // The stream stays open, stopped, and plays again.
  ASSERT_EQ(1, engine->StartPlayback());
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
}

TEST_F(EngineSdlTest, MpegStreamPlaysToItsEnd) {
  Load("eng_tone.mp3");
  ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
  // Progress has to be seen before the end, because the stop sets the position back to 0.
  EXPECT_TRUE(WaitFor([&] { return Position(engine.get()).samples > 0; }));
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  EXPECT_EQ(0u, Position(engine.get()).samples);
}

TEST_F(EngineSdlTest, PauseHoldsThePositionAndStopEndsIt) {
  Load("eng_10s_44k.wav");
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Position(engine.get()).samples >= 2 * 2205; }));
  const uint32_t atPause = Position(engine.get()).samples;
  ASSERT_EQ(1, engine->PausePlayback());
  // What the device had taken plays out first (a few periods) and is counted; after
  // that nothing moves.
  uint32_t held = Position(engine.get()).samples;
  ASSERT_TRUE(WaitFor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const uint32_t now = Position(engine.get()).samples;
    const bool settled = now == held;
    held = now;
    return settled;
  }));
  // The device takes at most two 4096-frame periods ahead, and one 50 ms buffer is
  // under way.
  EXPECT_LE(held, atPause + 2 * 4096 + 2205) << "more than the device had taken";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(held, Position(engine.get()).samples);
  EXPECT_EQ(1, Status(engine.get()).paused);
  ASSERT_EQ(1, engine->ResumePlayback());
  EXPECT_TRUE(WaitFor([&] { return Position(engine.get()).samples > held; }));
  EXPECT_EQ(1, engine->StopPlayback());
  EXPECT_TRUE(Stopped(engine.get()));
  EXPECT_EQ(0u, Position(engine.get()).samples);
  EXPECT_EQ(1, engine->CloseStream());
}

TEST_F(EngineSdlTest, SeekWhilePlayingReportsTheNewPosition) {
  Load("eng_10s_44k.wav");
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Position(engine.get()).samples > 0; }));
  PlayPosition where{};
  where.seconds = 8;
  ASSERT_EQ(1, engine->MovePosition(kPosSeconds, &where, kMoveFromStart));
  // A buffer may finish between the move and this query, so frame 352800 is a lower bound.
  EXPECT_GE(Position(engine.get()).samples, 8u * 44100);
  EXPECT_TRUE(WaitFor([&] { return Position(engine.get()).samples > 8u * 44100; }));
  // Two seconds of stream remain after the seek, enough for playback to be still running here.
  EXPECT_EQ(1, Status(engine.get()).playing);
}

TEST(EngineNoDeviceTest, StartWithoutAnySoundDeviceFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    // Loading works without a sound device; only the start needs one. The inner block releases the
    // engine before the driver setting changes again.
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
    EXPECT_EQ(0, engine->StartPlayback());
    EXPECT_STREQ("Wave output error.", engine->LastErrorText());
    EXPECT_TRUE(Stopped(engine.get()));
    EXPECT_EQ(0, engine->CountOutputDevices());
    EXPECT_STREQ("No wave out device present.", engine->LastErrorText());
  }
  // The environment belongs to the whole process, so the dummy driver is put back for tests that
  // run later.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace lyra::test
