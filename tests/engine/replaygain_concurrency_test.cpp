// Level matching while a gapless run plays: the owner changes mode, preamp and untagged
// gain, another thread polls QueryStatus; no races (ThreadSanitizer), the run plays out
// across the switch.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "play_while_changing.h"

namespace lyra::test {
namespace {

TEST(ReplayGainConcurrency, SettingsAndStatusWhilePlaying) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->SetReplayGainMode(kReplayGainTrack));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  for (const char* next : {"rg_seam_a.flac", "rg_seam_b.flac", "rg_xiph.flac"})
    ASSERT_EQ(1, engine->QueueFile(FixturePath(next).c_str(), 1000));
  control->StartAutoComplete();
  ASSERT_EQ(1, engine->StartPlayback());

  PlayWhileChanging(
      engine.get(), *control, [](const PlaybackStatus& s) { return 1 << s.replayGainBasis; },
      [&](int round) {
        engine->SetReplayGainMode(round % 3);
        engine->SetReplayGainPreamp((round % 31 - 15) * 100);
        engine->SetUntaggedGain((round % 7) * 100);
        (void)engine->QueryReplayGainMode();
      });
}

}  // namespace
}  // namespace lyra::test
