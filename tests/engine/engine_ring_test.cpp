// The ring of device buffers and the play position, with a device the test drives by
// hand: at most N buffers queued, the position moving by one buffer per finished
// buffer, the last partial buffer, stop / pause / resume in every state, seeking, the
// spectrum tap, software and device volume, the device list.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_util.h"
#include "platform/Text.h"

namespace lyra::test {
namespace {

// Frames in one device buffer: 44100 * 50 / 1000 = 2205.
constexpr uint32_t kF = 2205;  // 50 ms at 44100 Hz
// Bytes in one full buffer: 16-bit stereo takes 4 bytes a frame, so 4 * 2205 = 8820.
constexpr uint32_t kC = 4 * kF;

// Each test gets a fresh engine on a manual device. A queued buffer finishes only when the test
// calls CompleteNext, or by itself between StartAutoComplete and StopAutoComplete, so positions
// can be checked exactly. The engine's playback thread still refills the ring on its own time,
// which is why tests wait for a queued or submitted count before they look at the buffers. The
// control is shared with the device, so it can still be asked after the engine is gone.
class EngineRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
  }
  void Load(const char* name) {
    ASSERT_EQ(1, engine->LoadFile(FixturePath(name).c_str(), 1000)) << engine->LastErrorText();
  }
  // StartPlayback can return before the playback thread has filled the ring, so this waits until
  // all ten buffers are queued. It needs at least ten buffers of stream ahead of the current
  // position; a shorter stream never reaches that count and the wait runs out.
  void StartFull() {
    ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
    ASSERT_TRUE(control->WaitForQueued(10, 5000));
  }
  // Every frame submitted to the device so far, in order.
  std::vector<uint32_t> SubmittedFrames() {
    // Joins the byte buffers since the last ClearSubmitted. Tests that start or seek twice clear
    // first, or the earlier frames would stand in front of the new ones.
    std::vector<uint32_t> all;
    for (const auto& b : control->Submitted()) {
      auto f = AsFrames(b);
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  }

  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
};

TEST_F(EngineRingTest, AtMostTenBuffersQueuedAndPositionAdvancesPerFinishedBuffer) {
  Load("eng_10s_44k.wav");
  EXPECT_EQ(10u, EngineProbe::OutputBufferCount(*engine));
  StartFull();
  const WaveFormat fmt = control->LastFormat();
  EXPECT_EQ(44100u, fmt.samplesPerSec);
  EXPECT_EQ(2u, fmt.channels);
  EXPECT_EQ(16u, fmt.bitsPerSample);
  EXPECT_EQ(4u, fmt.blockAlign);
  // With no device selected, the engine opens index -1.
  EXPECT_EQ(-1, control->LastDeviceIndex());
  PlaybackStatus s = Status(engine.get());
  EXPECT_EQ(1, s.playing);
  EXPECT_EQ(0, s.paused);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // it must not run ahead
  EXPECT_EQ(10u, control->QueuedCount());
  EXPECT_EQ(10u, control->SubmittedCount());
  // Only finished buffers count towards the position, so ten queued buffers still leave it at 0.
  EXPECT_EQ(0u, Position(engine.get()).samples);
  // Each round finishes one buffer and expects one refill: after k = 1 the position is 2205
  // samples or 50 ms, after k = 5 it is 11025 samples or 250 ms. The position is read without
  // waiting, so it must already have moved when CompleteNext returns.
  for (uint32_t k = 1; k <= 5; ++k) {
    ASSERT_TRUE(control->CompleteNext());
    PlayPosition p = Position(engine.get());
    EXPECT_EQ(k * kF, p.samples);
    EXPECT_EQ(k * 50, p.milliseconds);
    // The refill comes from the playback thread, so it has to be awaited. The total of 10 + k
    // shows that a new buffer came, the queue count that the ring is full again.
    ASSERT_TRUE(control->WaitForSubmitted(10 + k, 5000));
    ASSERT_TRUE(control->WaitForQueued(10, 5000));
  }
  for (const auto& b : control->Submitted()) EXPECT_EQ(kC, b.size());
  // The device got the decoder's frames, in order, nothing dropped or repeated.
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  const auto got = SubmittedFrames();
  // Ten buffers from the start and five refills: 15 * 2205 = 33075 frames.
  ASSERT_EQ(15 * kF, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
}

TEST_F(EngineRingTest, LastPartialBufferIsSubmittedAndThePlaybackWindsDown) {
  Load("eng_partial_44k.wav");  // 3 x 2205 + 1000 frames
  ASSERT_EQ(1, engine->StartPlayback());
  // The stream has only four buffers, so StartFull would time out here.
  ASSERT_TRUE(control->WaitForSubmitted(4, 5000));
  auto sizes = control->Submitted();
  ASSERT_EQ(4u, sizes.size());
  EXPECT_EQ(kC, sizes[0].size());
  EXPECT_EQ(kC, sizes[2].size());
  // The last buffer is cut to its 1000 real frames, 4000 bytes, and not padded to 8820.
  EXPECT_EQ(4000u, sizes[3].size());
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(control->CompleteNext());
  EXPECT_EQ(3 * kF, Position(engine.get()).samples);
  EXPECT_EQ(1, Status(engine.get()).playing);  // the last buffer still plays
  ASSERT_TRUE(control->CompleteNext());
  // Closing the device and reaching the stopped state may come after CompleteNext returns, so both
  // are awaited before the position is read. It then shows 0, not 7615, because the end of the
  // stream rewinds.
  ASSERT_TRUE(control->WaitForCloseCount(1, 5000));
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  EXPECT_EQ(0u, Position(engine.get()).samples);
  const auto expected = DecodeAll(FixturePath("eng_partial_44k.wav"), 3);
  EXPECT_EQ(expected, SubmittedFrames());
  // The stream stays open and plays again from the start.
  control->ClearSubmitted();
  // From here buffers finish by themselves, so the second run needs no CompleteNext calls.
  control->StartAutoComplete();
  ASSERT_EQ(1, engine->StartPlayback());
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  control->StopAutoComplete();
  EXPECT_EQ(expected, SubmittedFrames());
}

// 10 ms is 441 frames, less than one buffer, so the whole stream is a single short buffer of 1764
// bytes.
TEST_F(EngineRingTest, TenMillisecondStreamPlaysOut) {
  Load("eng_10ms_44k.wav");
  control->StartAutoComplete();
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  control->StopAutoComplete();
  EXPECT_EQ(0u, Position(engine.get()).samples);
  ASSERT_EQ(1u, control->SubmittedCount());
  EXPECT_EQ(441u * 4, control->Submitted()[0].size());
  EXPECT_TRUE(control->WaitForCloseCount(1, 5000));
}

TEST_F(EngineRingTest, StopWhileEveryBufferIsQueued) {
  Load("eng_10s_44k.wav");
  StartFull();
  // Moves the position to 2205, so that the 0 after the stop proves a rewind.
  ASSERT_TRUE(control->CompleteNext());
  // The stop has to finish its work before it returns: the device is closed, the queue empty and
  // the state stopped, all checked without a wait.
  EXPECT_EQ(1, engine->StopPlayback());
  EXPECT_TRUE(Stopped(engine.get()));
  EXPECT_EQ(0u, Position(engine.get()).samples);
  EXPECT_FALSE(control->IsOpen());
  EXPECT_EQ(0u, control->QueuedCount());
  EXPECT_GE(control->ResetCount(), 1u);
  EXPECT_EQ(1u, control->CloseCount());
  // Stopped means rewound: the next start begins at frame 0 again.
  control->ClearSubmitted();
  StartFull();
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  // No buffer is completed after this start, so just the first ten buffers, 22050 frames, are
  // there to compare.
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 10 * kF, SubmittedFrames().begin()));
  EXPECT_EQ(1, engine->StopPlayback());
  EXPECT_EQ(1, engine->StopPlayback());  // again: nothing to do
}

TEST_F(EngineRingTest, PauseResumeAndStopWhilePaused) {
  Load("eng_10s_44k.wav");
  EXPECT_EQ(0, engine->PausePlayback());  // no device before the start
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
  EXPECT_EQ(0, Status(engine.get()).paused);
  EXPECT_EQ(0, engine->ResumePlayback());
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());

  StartFull();
  // A start while playing succeeds without opening the device a second time.
  EXPECT_EQ(1, engine->StartPlayback());  // twice: nothing changes
  EXPECT_EQ(1u, control->OpenCount());
  ASSERT_EQ(1, engine->PausePlayback());
  PlaybackStatus s = Status(engine.get());
  EXPECT_EQ(0, s.playing);
  EXPECT_EQ(1, s.paused);
  EXPECT_TRUE(control->IsPaused());
  EXPECT_FALSE(control->CompleteNext());  // a paused device finishes nothing
  ASSERT_EQ(1, engine->StartPlayback());  // start while paused resumes
  EXPECT_FALSE(control->IsPaused());
  s = Status(engine.get());
  EXPECT_EQ(1, s.playing);
  EXPECT_EQ(0, s.paused);
  ASSERT_TRUE(control->CompleteNext());
  // Pause, resume and pause again with no buffer finished between them, which leaves the engine
  // paused for the stop below.
  ASSERT_EQ(1, engine->PausePlayback());
  ASSERT_EQ(1, engine->ResumePlayback());
  ASSERT_EQ(1, engine->PausePlayback());
  EXPECT_EQ(1, engine->StopPlayback());  // the reset frees the waiting thread
  s = Status(engine.get());
  EXPECT_EQ(0, s.playing);
  EXPECT_EQ(0, s.paused);
  EXPECT_FALSE(control->IsOpen());
  // The stop closed the device, so a pause fails just as it did before the first start.
  EXPECT_EQ(0, engine->PausePlayback());
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
}

TEST_F(EngineRingTest, DeviceFailuresAtStartAndWhilePlaying) {
  Load("eng_10s_44k.wav");
  control->SetOpenFails(true);
  // A device that can't be opened is reported by StartPlayback itself. A refused write further
  // down comes after StartPlayback has returned 1, so it shows only in the status.
  EXPECT_EQ(0, engine->StartPlayback());
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
  EXPECT_TRUE(Stopped(engine.get()));
  control->SetOpenFails(false);
  // A refused write ends the playback silently, as at the end of the stream.
  control->SetWriteFails(true);
  ASSERT_EQ(1, engine->StartPlayback());
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  EXPECT_TRUE(control->WaitForCloseCount(1, 5000));
  control->SetWriteFails(false);
  StartFull();
  // Closing the stream during playback also stops it and closes the device before returning.
  EXPECT_EQ(1, engine->CloseStream());
  EXPECT_FALSE(control->IsOpen());
  EXPECT_EQ(0, Status(engine.get()).playing);
}

// Releasing the engine with ten buffers still queued must close the device exactly once.
TEST_F(EngineRingTest, ReleaseWhilePlaying) {
  Load("eng_10s_44k.wav");
  StartFull();
  engine.reset();  // ReleaseEngine
  EXPECT_FALSE(control->IsOpen());
  EXPECT_EQ(1u, control->CloseCount());
}

TEST_F(EngineRingTest, MovePositionWhileStoppedPlayingAndPaused) {
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  Load("eng_10s_44k.wav");
  PlayPosition where{};
  where.milliseconds = 5000;
  // 5000 ms * 44100 / 1000 = frame 220500. A move made while stopped is kept, and the next start
  // plays from there.
  ASSERT_EQ(1, engine->MovePosition(kPosMilliseconds, &where, kMoveFromStart));
  EXPECT_EQ(220500u, Position(engine.get()).samples);
  EXPECT_EQ(5000u, Position(engine.get()).milliseconds);
  StartFull();
  auto got = SubmittedFrames();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 220500));
  ASSERT_TRUE(control->CompleteNext());
  EXPECT_EQ(220500u + kF, Position(engine.get()).samples);
  // The refill from the old position must arrive before the list is cleared below; a late one
  // would land in front of the frames from the new position.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));

  // While playing: every queued buffer is dropped and playing goes on from there.
  const size_t resets = control->ResetCount();
  control->ClearSubmitted();
  where = PlayPosition{};
  where.seconds = 2;
  ASSERT_EQ(1, engine->MovePosition(kPosSeconds, &where, kMoveFromStart));
  // One seek during playback costs exactly one device reset.
  EXPECT_EQ(resets + 1, control->ResetCount());
  EXPECT_EQ(88200u, Position(engine.get()).samples);
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  got = SubmittedFrames();
  ASSERT_GE(got.size(), 10 * kF);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10 * kF, expected.begin() + 88200));
  ASSERT_TRUE(control->CompleteNext());
  EXPECT_EQ(88200u + kF, Position(engine.get()).samples);

  // While paused: the position moves, the device stays paused.
  ASSERT_EQ(1, engine->PausePlayback());
  where = PlayPosition{};
  where.seconds = 1;
  // One second back from the end: 441000 - 44100 = frame 396900.
  ASSERT_EQ(1, engine->MovePosition(kPosSeconds, &where, kMoveFromEnd));
  EXPECT_EQ(441000u - 44100u, Position(engine.get()).samples);
  EXPECT_EQ(1, Status(engine.get()).paused);
  EXPECT_TRUE(control->IsPaused());
  ASSERT_EQ(1, engine->ResumePlayback());
  // The 44100 frames left make 20 buffers, enough to fill the ring. Without the wait CompleteNext
  // might find nothing queued.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  ASSERT_TRUE(control->CompleteNext());
  EXPECT_EQ(441000u - 44100u + kF, Position(engine.get()).samples);
}

// A stop rewinds to the start whether the position was moved while stopped or while
// playing: the next start plays the first buffer from frame 0 and says so.
TEST_F(EngineRingTest, StopRewindsAfterASeek) {
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  Load("eng_10s_44k.wav");
  for (const bool whilePlaying : {false, true}) {
    SCOPED_TRACE(whilePlaying ? "seek while playing" : "seek while stopped");
    if (whilePlaying) StartFull();
    PlayPosition where{};
    where.samples = 3000;
    ASSERT_EQ(1, engine->MovePosition(kPosSamples, &where, kMoveFromStart));
    ASSERT_EQ(3000u, Position(engine.get()).samples);
    ASSERT_EQ(1, engine->StopPlayback());
    EXPECT_EQ(0u, Position(engine.get()).samples);
    control->ClearSubmitted();
    StartFull();
    EXPECT_EQ(0u, Position(engine.get()).samples);
    const auto got = SubmittedFrames();
    ASSERT_GE(got.size(), kF);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + kF, expected.begin()));
    ASSERT_TRUE(control->CompleteNext());
    EXPECT_EQ(kF, Position(engine.get()).samples);
    ASSERT_EQ(1, engine->StopPlayback());
  }
}

TEST_F(EngineRingTest, MovePositionFormatsModesAndBounds) {
  Load("eng_10s_44k.wav");
  // The rows run in order and the relative moves build on the row before: 1000, then + 500 = 1500,
  // then - 700 = 800, then - 5000, which stops at 0. The format picks the fields that count: the
  // third value for samples, the second for milliseconds, and the last two for kPosHms, where 3 s
  // 250 ms is 3.25 * 44100 = 143325.
  struct Case {
    int format;
    PlayPosition where;
    int mode;
    uint32_t expected;
  } cases[] = {
      {kPosSamples, {0, 0, 1000, 0, 0, 0, 0}, kMoveFromStart, 1000},
      {kPosSamples, {0, 0, 500, 0, 0, 0, 0}, kMoveForward, 1500},
      {kPosSamples, {0, 0, 700, 0, 0, 0, 0}, kMoveBackward, 800},
      {kPosSamples, {0, 0, 5000, 0, 0, 0, 0}, kMoveBackward, 0},
      {kPosHms, {0, 0, 0, 0, 0, 3, 250}, kMoveFromStart, 143325},
      {kPosMilliseconds, {0, 10, 0, 0, 0, 0, 0}, kMoveFromStart, 441},
      {kPosMilliseconds, {0, 1000, 0, 0, 0, 0, 0}, kMoveFromEnd, 396900},
  };
  for (const Case& c : cases) {
    // A failed move ends the test at once, since the rows after it may depend on its position.
    ASSERT_EQ(1, engine->MovePosition(c.format, &c.where, c.mode)) << engine->LastErrorText();
    EXPECT_EQ(c.expected, Position(engine.get()).samples) << c.format << " " << c.mode;
  }
  PlayPosition where{};
  // Mode 3 and format 16 are outside the accepted values, and a null position is refused too.
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &where, 3));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  EXPECT_EQ(0, engine->MovePosition(16, &where, kMoveFromStart));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, nullptr, kMoveFromStart));
  where.samples = 441000;  // at the end: beyond the last frame
  // The last frame is 440999, so 441000 is refused with the decoder's own error text, of which
  // only the prefix is compared.
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &where, kMoveFromStart));
  EXPECT_EQ(0, std::strncmp("WaveDecoder: ", engine->LastErrorText(), 13));
  where.seconds = 11;
  // Eleven seconds back from the end of a ten-second stream is an error, unlike kMoveBackward,
  // which stops at 0.
  EXPECT_EQ(0, engine->MovePosition(kPosSeconds, &where, kMoveFromEnd));
  EXPECT_EQ(396900u, Position(engine.get()).samples);  // unchanged by the failures
  engine->CloseStream();
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &where, kMoveFromStart));
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
}

TEST_F(EngineRingTest, CopyPlayingSamplesStartsHalfWayIntoTheBufferBeingHeard) {
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  // The filler value makes a frame that was left unwritten show up, since silence has to be
  // written as zeros.
  std::vector<uint32_t> tap(512, 0xDEADBEEF);
  engine->CopyPlayingSamples(tap.data(), 512);  // no stream: silence
  EXPECT_EQ(std::vector<uint32_t>(512, 0), tap);

  Load("eng_10s_44k.wav");
  StartFull();
  engine->CopyPlayingSamples(tap.data(), 512);
  // With no buffer finished, buffer 0 is being heard and the copy starts at its middle, frame 2205
  // / 2 = 1102.
  EXPECT_TRUE(std::equal(tap.begin(), tap.end(), expected.begin() + kF / 2));
  ASSERT_TRUE(control->CompleteNext());  // buffer 1 is heard now
  engine->CopyPlayingSamples(tap.data(), 512);
  // Now the copy starts at 2205 + 1102 = 3307. Its 512 frames end inside buffer 1, so it doesn't
  // matter whether buffer 0 has been refilled yet.
  EXPECT_TRUE(std::equal(tap.begin(), tap.end(), expected.begin() + kF + kF / 2));
  // More than the ring holds: the rest is zero frames.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  // Ten buffers less the half already heard: 22050 - 1102 = 20948 frames.
  const uint32_t held = 10 * kF - kF / 2;
  std::vector<uint32_t> big(held + 100, 0xDEADBEEF);
  engine->CopyPlayingSamples(big.data(), static_cast<uint32_t>(big.size()));
  // Buffer 1 onward: buffers 1..9 then buffer 0 refilled with the 11th block.
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 9 * kF - kF / 2,
                         expected.begin() + kF + kF / 2));
  // Buffers 1 to 9 give 19845 - 1102 = 18743 frames. The next 2205 come from buffer 0, which now
  // holds the stream from frame 22050 on, and together they make 20948.
  EXPECT_TRUE(std::equal(big.begin() + 9 * kF - kF / 2, big.begin() + held,
                         expected.begin() + 10 * kF));
  EXPECT_EQ(std::vector<uint32_t>(100, 0), std::vector<uint32_t>(big.begin() + held, big.end()));
}

// A loaded stream that was never started has nothing in its ring, so the copy is silence, as with
// no stream at all.
TEST_F(EngineRingTest, CopyPlayingSamplesBeforeAnythingWasSubmitted) {
  Load("eng_10s_44k.wav");
  std::vector<uint32_t> tap(512, 0xDEADBEEF);
  engine->CopyPlayingSamples(tap.data(), 512);
  EXPECT_EQ(std::vector<uint32_t>(512, 0), tap);
}

TEST_F(EngineRingTest, SoftwareVolumeAndChannelMixShapeWhatIsSubmitted) {
  const auto expected = DecodeAll(FixturePath("eng_10s_44k.wav"), 3);
  Load("eng_10s_44k.wav");
  // The right value of 150 is limited to 100, so the right channel must come through unchanged.
  ASSERT_EQ(1, engine->SetSoftwareVolume(50, 150));
  int l = 0, r = 0;
  engine->QuerySoftwareVolume(&l, &r);
  EXPECT_EQ(50, l);
  EXPECT_EQ(100, r);
  StartFull();
  // Volume follows a curve, not a straight line: 50 gives (10^0.5 - 1) / 9, about 0.24, so a
  // sample of 10000 becomes 2402. The same formula gives 1 for 100.
  const double gain = (std::pow(10.0, 0.5) - 1.0) / 9.0;
  auto got = SubmittedFrames();
  // Every 97th frame is checked. The low 16 bits of a frame are the left sample, the high 16 bits
  // the right one, and the cast drops the fraction as the engine must.
  for (size_t i = 0; i < got.size(); i += 97) {
    const int16_t inL = static_cast<int16_t>(expected[i] & 0xFFFF);
    const int16_t inR = static_cast<int16_t>(expected[i] >> 16);
    EXPECT_EQ(static_cast<int16_t>(inL * gain), static_cast<int16_t>(got[i] & 0xFFFF)) << i;
    EXPECT_EQ(inR, static_cast<int16_t>(got[i] >> 16)) << i;
  }
  // The stop rewinds the stream, so the next run starts at frame 0 and lines up with expected
  // again.
  engine->StopPlayback();

  // Full volume on both sides leaves the channel mix as the only change to the samples.
  ASSERT_EQ(1, engine->SetSoftwareVolume(100, 100));
  ASSERT_EQ(1, engine->SetChannelMix(1, 100, 100));
  EXPECT_EQ(1, Status(engine.get()).channelMixEnabled);
  control->ClearSubmitted();
  StartFull();
  got = SubmittedFrames();
  for (size_t i = 0; i < got.size(); i += 97) {
    const int32_t sum = static_cast<int16_t>(expected[i] & 0xFFFF) + static_cast<int16_t>(expected[i] >> 16);
    // The sum is clipped, not wrapped: 20000 + 20000 = 40000 becomes 32767. Both channels get the
    // same value.
    const int16_t mixed = static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    EXPECT_EQ(mixed, static_cast<int16_t>(got[i] & 0xFFFF)) << i;
    EXPECT_EQ(mixed, static_cast<int16_t>(got[i] >> 16)) << i;
  }
}

TEST_F(EngineRingTest, DeviceVolumeLevels) {
  ASSERT_EQ(1, engine->SetDeviceVolume(50, 100));
  // Left is the low word and right the high word: 65535 * 50 / 100 = 32767 after truncation, and
  // 100 gives 65535.
  EXPECT_EQ((65535u << 16) | 32767u, control->Volume(-1));
  int l = 0, r = 0;
  engine->QueryDeviceVolume(&l, &r);
  EXPECT_EQ(50, l);
  EXPECT_EQ(100, r);
  // Values above 100 are limited here as well, so 150 and 0 give 65535 in the low word alone.
  ASSERT_EQ(1, engine->SetDeviceVolume(150, 0));
  EXPECT_EQ(65535u, control->Volume(-1));
  control->SetVolumeFails(true);
  EXPECT_EQ(0, engine->SetDeviceVolume(10, 10));
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
  // Starting from 9 shows that the query writes zeros when the device fails, and doesn't leave the
  // old values.
  l = r = 9;
  engine->QueryDeviceVolume(&l, &r);
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, r);
}

TEST_F(EngineRingTest, DeviceListAndSelection) {
  control->SetDevices({"Front", "Headset \xE2\x99\xAA"});
  EXPECT_EQ(2, engine->CountOutputDevices());
  DeviceDescription d;
  ASSERT_EQ(1, engine->DescribeOutputDevice(1, &d));
  EXPECT_STREQ("Headset \xE2\x99\xAA", d.name);
  ASSERT_EQ(1, engine->DescribeOutputDeviceWide(1, &d));
  EXPECT_EQ(std::u16string(u"Headset \u266A"), std::u16string(d.nameWide));
  // With two devices the valid indexes are 0 and 1, so 2 is the first one refused, both here and
  // in the selection.
  EXPECT_EQ(0, engine->DescribeOutputDevice(2, &d));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  EXPECT_EQ(0, engine->SelectOutputDevice(2));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  ASSERT_EQ(1, engine->SelectOutputDevice(1));
  Load("eng_10ms_44k.wav");
  ASSERT_EQ(1, engine->StartPlayback());
  // The selection takes effect when the next start opens the device.
  EXPECT_EQ(1, control->LastDeviceIndex());
  engine->StopPlayback();
  ASSERT_EQ(1, engine->SelectOutputDevice(-1));
  control->SetDevices({});
  // An empty list returns 0 and sets an error text as well.
  EXPECT_EQ(0, engine->CountOutputDevices());
  EXPECT_STREQ("No wave out device present.", engine->LastErrorText());
}

}  // namespace
}  // namespace lyra::test
