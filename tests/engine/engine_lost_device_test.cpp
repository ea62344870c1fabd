// A device lost under playback (the sound server died) ends the stream as a
// wave-output failure the caller can see, not as a normal end.
#include <gtest/gtest.h>

#include "engine_test_util.h"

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
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 5000)) << "the thread saw the loss";
  engine->QueryStatus(&s);
  EXPECT_EQ(0, s.playing);
  EXPECT_EQ(0, s.paused);
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
  EXPECT_EQ(control->CloseCount(), 2u) << "the lost device is closed";
}

}  // namespace
}  // namespace lyra::test
