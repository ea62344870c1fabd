// The engine playing with every effect on while its owner changes the settings and
// another thread polls QueryStatus: no races (ThreadSanitizer), the stream plays out.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "play_while_changing.h"

namespace lyra::test {
namespace {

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

  PlayWhileChanging(
      engine.get(), *control,
      [](const PlaybackStatus& s) { return int(s.echoEnabled | s.equalizerEnabled << 1); },
      [&](int round) {
        engine->SetEqualizerBandLevel(round % 10, round % 13 - 6);
        engine->SetEqualizerPreamp(-(round % 4));
        const EchoTap tap{30 + round % 300, 40, 40, round % 50, 20};
        engine->SetEchoSettings(&tap, 1);
        engine->SetCenterCut(1, round % 2, 60 + round % 40);
        engine->ChangePitch(95 + round % 10);
        engine->ChangeTempo(120 + round % 30);
        engine->SwitchEcho(round % 3 != 0);
      });
}

}  // namespace
}  // namespace lyra::test
