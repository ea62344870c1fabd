// The effect operations of the engine: defaults, settings that round-trip and the ones
// refused, the status flags, the equalizer's band change stopping playback, tempo on
// the real road with positions that count source frames, and beat detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

// Drives the engine's effect operations directly, on a manual wave output whose buffers finish
// only when a test completes them. That makes positions and submitted samples exact enough to
// check by number. Operations report success as 1 and refusal as 0, with the reason in
// LastErrorText, which ExpectError compares. Each test gets a new engine, so settings do not carry
// over from one test to the next.
class EngineEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
  }
  void ExpectError(const char* text) { EXPECT_STREQ(text, engine->LastErrorText()); }
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
};

TEST_F(EngineEffects, DefaultsAreTheDocumentedOnes) {
  int edges[kEqMaxBands] = {};
  EXPECT_EQ(kEqDefaultBands, engine->QueryEqualizerBands(edges, kEqMaxBands));
  // Each edge is twice the one before it, give or take rounding: 44, 88, 177, 354, 707.
  const int expected[kEqDefaultBands] = {44, 88, 177, 354, 707, 1414, 2828, 5657, 11314, 22627};
  EXPECT_TRUE(std::equal(expected, expected + kEqDefaultBands, edges));
  int pre = 7, levels[kEqDefaultBands];
  // The values start at 7 so that the zeros checked below must have been written by the query.
  std::fill(levels, levels + kEqDefaultBands, 7);
  EXPECT_EQ(kEqDefaultBands, engine->QueryEqualizerLevels(&pre, levels, kEqDefaultBands));
  EXPECT_EQ(0, pre);
  EXPECT_TRUE(std::all_of(levels, levels + kEqDefaultBands, [](int l) { return l == 0; }));
  EchoTap tap{};
  EXPECT_EQ(1, engine->QueryEchoSettings(&tap, 1));
  EXPECT_EQ(250, tap.delayMilliseconds);
  EXPECT_EQ(50, tap.leftLevel);
  EXPECT_EQ(30, tap.rightFeedback);
  EXPECT_EQ(100, engine->QueryRate());
  EXPECT_EQ(100, engine->QueryPitch());
  EXPECT_EQ(100, engine->QueryTempo());
}

TEST_F(EngineEffects, SettingsRoundTripAndOutOfRangeIsRefused) {
  const int levels[3] = {5, -7, 20};
  ASSERT_EQ(1, engine->SetEqualizerLevels(-4, levels, 3));
  ExpectError("No error.");
  EXPECT_EQ(-4, engine->QueryEqualizerPreamp());
  EXPECT_EQ(-7, engine->QueryEqualizerBandLevel(1));
  // Band 9 lies beyond the three levels just set, so setting a few levels must leave the band
  // count at ten.
  ASSERT_EQ(1, engine->SetEqualizerBandLevel(9, -20));
  EXPECT_EQ(-20, engine->QueryEqualizerBandLevel(9));
  const EchoTap taps[2] = {{120, 40, 60, 10, 20}, {900, 5, 5, 90, 90}};
  ASSERT_EQ(1, engine->SetEchoSettings(taps, 2));
  EchoTap back[3] = {};
  // There is room for three taps but the result is the number that exist, two.
  EXPECT_EQ(2, engine->QueryEchoSettings(back, 3));
  EXPECT_EQ(900, back[1].delayMilliseconds);
  EXPECT_EQ(60, back[0].rightLevel);
  ASSERT_EQ(1, engine->ChangeTempo(150));
  ASSERT_EQ(1, engine->ChangePitch(80));
  ASSERT_EQ(1, engine->ChangeRate(25));
  EXPECT_EQ(150, engine->QueryTempo());
  EXPECT_EQ(80, engine->QueryPitch());
  EXPECT_EQ(25, engine->QueryRate());

  struct Refused {
    const char* what;
    int result;
  };
  const EchoTap badTap{3000, 50, 50, 0, 0};
  const int badEdges[2] = {1000, 500};
  // The calls run here, in order, while the array is initialised; the loop below only reads their
  // results. The error text checked afterwards is therefore the one left by the last entry.
  const Refused refused[] = {
      {"preamp 21", engine->SetEqualizerPreamp(21)},
      {"band level -21", engine->SetEqualizerBandLevel(0, -21)},
      {"band 10", engine->SetEqualizerBandLevel(10, 0)},
      {"11 levels", engine->SetEqualizerLevels(0, levels, 11)},
      {"edges down", engine->DefineEqualizerBands(badEdges, 2)},
      {"echo 3 s", engine->SetEchoSettings(&badTap, 1)},
      {"echo null", engine->SetEchoSettings(nullptr, 2)},
      {"tempo 24", engine->ChangeTempo(24)},
      {"pitch 401", engine->ChangePitch(401)},
      {"rate 0", engine->ChangeRate(0)},
      {"strength 101", engine->SetCenterCut(1, 0, 101)},
      {"query band 10", engine->QueryEqualizerBandLevel(10)},
  };
  for (const Refused& r : refused) EXPECT_EQ(0, r.result) << r.what;
  ExpectError("Invalid function parameters.");
  // Nothing changed by the refusals.
  EXPECT_EQ(-4, engine->QueryEqualizerPreamp());
  // With a null array and no room, the query just returns the count.
  EXPECT_EQ(kEqDefaultBands, engine->QueryEqualizerBands(nullptr, 0));
  EXPECT_EQ(2, engine->QueryEchoSettings(nullptr, 0));
  EXPECT_EQ(150, engine->QueryTempo());
}

TEST_F(EngineEffects, StatusShowsTheSwitchedStages) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000)) << engine->LastErrorText();
  PlaybackStatus s = Status(engine.get());
  EXPECT_EQ(0, s.echoEnabled + s.equalizerEnabled + s.centerCutModeZero + s.centerCutModeOther);
  ASSERT_EQ(1, engine->SwitchEcho(1));
  ASSERT_EQ(1, engine->SwitchEqualizer(1));
  ASSERT_EQ(1, engine->SetCenterCut(1, 0, 80));
  s = Status(engine.get());
  EXPECT_EQ(1, s.echoEnabled);
  EXPECT_EQ(1, s.equalizerEnabled);
  // Mode 0 and the other modes have separate flags, and only the one for the current mode may be
  // set.
  EXPECT_EQ(1, s.centerCutModeZero);
  EXPECT_EQ(0, s.centerCutModeOther);
  ASSERT_EQ(1, engine->SetCenterCut(1, 2, 80));
  s = Status(engine.get());
  EXPECT_EQ(0, s.centerCutModeZero);
  EXPECT_EQ(1, s.centerCutModeOther);
  // The mode stays at 2 here while the first argument turns the stage off, so both flags must
  // clear.
  ASSERT_EQ(1, engine->SetCenterCut(0, 2, 80));
  ASSERT_EQ(1, engine->SwitchEcho(0));
  s = Status(engine.get());
  EXPECT_EQ(0, s.echoEnabled + s.centerCutModeZero + s.centerCutModeOther);
  EXPECT_EQ(1, s.equalizerEnabled);
}

TEST_F(EngineEffects, DefiningBandsStopsPlayback) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  ASSERT_EQ(1, engine->StartPlayback());
  // Waiting until ten buffers are queued makes sure that playback is really under way before the
  // bands change.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  EXPECT_EQ(1, Status(engine.get()).playing);
  const int edges[2] = {1000, 4000};
  ASSERT_EQ(1, engine->DefineEqualizerBands(edges, 2));
  EXPECT_TRUE(Stopped(engine.get()));
  EXPECT_EQ(2, engine->QueryEqualizerBands(nullptr, 0));
}

// Tempo 150 % on the road: two thirds of the frames reach the device, the tone keeps its
// pitch, and the position counts the source's frames, 1.5 of them per frame heard.
TEST_F(EngineEffects, TempoOnTheRoadKeepsPitchAndSourcePositions) {
  // The tempo is set before the file is loaded and must hold for the stream opened afterwards.
  ASSERT_EQ(1, engine->ChangeTempo(150));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("fx_tone440_2s.wav").c_str(), 1000)) << engine->LastErrorText();
  ASSERT_EQ(1, engine->StartPlayback());
  uint32_t maxPosition = 0;
  uint32_t positionAfter10 = 0;
  size_t done = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        // The wait's condition also drives the device: each poll finishes at most one buffer and
        // then reads the position, so playback moves on only as the test polls.
        if (control->CompleteNext()) {
          ++done;
          const uint32_t p = Position(engine.get()).samples;
          maxPosition = std::max(maxPosition, p);
          if (done == 10) positionAfter10 = p;
        }
        return Stopped(engine.get());
      },
      20000));
  std::vector<int16_t> played;
  for (const auto& b : control->Submitted()) {
    const size_t at = played.size();
    // Buffer sizes are in bytes, so half of each is its number of 16-bit samples.
    played.resize(at + b.size() / 2);
    std::memcpy(played.data() + at, b.data(), b.size());
  }
  const double frames = double(played.size() / 2);
  // Two thirds of 88200 source frames are 58800 frames heard.
  EXPECT_NEAR(frames, 88200.0 * 2 / 3, 882.0);
  double firstT = -1, lastT = -1;
  int crossings = 0;
  for (size_t i = 1; i < played.size() / 2; ++i) {
    const double a = played[2 * (i - 1)], b = played[2 * i];
    // Counts rising zero crossings in the left channel.
    if (a < 0 && b >= 0) {
      // Places the crossing between the two frames by a straight line: with a = -300 and b = 100
      // it lies 0.75 of a frame after the first. The divisor cannot be zero, because a is negative
      // and b is not.
      const double t = double(i - 1) + (-a) / (b - a);
      if (firstT < 0) firstT = t;
      lastT = t;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 100);
  // N crossings enclose N - 1 whole periods, hence the minus one. A plain speed-up by half would
  // give about 660 Hz and fail the 1 % tolerance.
  EXPECT_NEAR((crossings - 1) * 44100.0 / (lastT - firstT), 440.0, 4.4);
  // Ten buffers of 2205 frames, 50 ms each at 44100 Hz, stand for 33075 source frames at 150 %; 2
  // % allows about 661 either way.
  EXPECT_NEAR(positionAfter10, 10 * 2205 * 1.5, 10 * 2205 * 1.5 * 0.02);
  // One full buffer covers about 3308 source frames at this tempo, so the lower bound lets the
  // highest position seen fall roughly one buffer short of the end.
  EXPECT_GE(maxPosition, 88200u - 3400u);
  EXPECT_LE(maxPosition, 88200u);
}

TEST_F(EngineEffects, BeatRateOfAClickTrackAndADrumLoop) {
  for (const char* name : {"fx_click120.wav", "fx_drumloop120.mp3"}) {
    ASSERT_EQ(1, engine->LoadFile(FixturePath(name).c_str(), 1000)) << name;
    const int bpm = engine->MeasureBeatRate(0);
    EXPECT_NEAR(bpm, 120, 2.4) << name << ": " << engine->LastErrorText();
  }
  // Measuring does not disturb the playback stream: it still plays from the start.
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  EXPECT_NEAR(engine->MeasureBeatRate(0), 120, 2.4);
  EXPECT_EQ(1, control->CompleteNext());
  // One completed buffer must move the position by exactly its 2205 frames, although a measurement
  // ran while the stream was playing.
  EXPECT_EQ(Position(engine.get()).samples, 2205u);
  engine->StopPlayback();

  ASSERT_EQ(1, engine->LoadFile(FixturePath("fx_silence.wav").c_str(), 1000));
  EXPECT_EQ(0, engine->MeasureBeatRate(0));
  ExpectError("Fail to detect beat value.");
  engine->CloseStream();
  EXPECT_EQ(0, engine->MeasureBeatRate(0));
  ExpectError("Stream is closed.");
  EXPECT_EQ(0, engine->MeasureFileBeatRate(FixturePath("fx_click120.wav").c_str(), 1000, 0));
  ExpectError("Fail to detect beat value.");
}

}  // namespace
}  // namespace lyra::test
