// The engine playing with every effect on while its owner changes the settings and
// another thread polls QueryStatus: no races (ThreadSanitizer), the stream plays out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

// Switches the effects on, loads a ten-second file and plays it on a self-completing manual
// device. While it plays, this thread keeps rewriting the effect settings and a second thread
// polls the status. The poller is told to stop only after the stream has ended, and is joined
// before the engine is destroyed.
TEST(EngineEffectsConcurrency, SettingsAndStatusWhilePlaying) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->SwitchEqualizer(1));
  ASSERT_EQ(1, engine->SwitchEcho(1));
  ASSERT_EQ(1, engine->SetCenterCut(1, 0, 100));
  ASSERT_EQ(1, engine->ChangeTempo(130));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  control->StartAutoComplete();
  ASSERT_EQ(1, engine->StartPlayback());

  std::atomic<bool> done{false};
  std::thread ui([&] {
    int flags = 0;
    while (!done.load()) {
      PlaybackStatus s;
      engine->QueryStatus(&s);
      // Echo lands in bit 0 and the equalizer in bit 1, since the shift binds tighter than the or;
      // the bits pile up over all polls.
      flags |= s.echoEnabled | s.equalizerEnabled << 1;
      std::this_thread::yield();
    }
    EXPECT_NE(flags, 0);
  });
  // The round limit bounds the loop if the stream does not end; the wait after it then decides the
  // test.
  for (int round = 0; !Stopped(engine.get()) && round < 100000; ++round) {
    engine->SetEqualizerBandLevel(round % 10, round % 13 - 6);
    engine->SetEqualizerPreamp(-(round % 4));
    const EchoTap tap{30 + round % 300, 40, 40, round % 50, 20};
    engine->SetEchoSettings(&tap, 1);
    engine->SetCenterCut(1, round % 2, 60 + round % 40);
    engine->ChangePitch(95 + round % 10);
    engine->ChangeTempo(120 + round % 30);
    engine->SwitchEcho(round % 3 != 0);
    std::this_thread::yield();
  }
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 60000));
  done = true;
  ui.join();
  control->StopAutoComplete();
  EXPECT_GT(control->CompletedCount(), 10u);
}

}  // namespace
}  // namespace lyra::test
