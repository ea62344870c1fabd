// The engine extras on the hand-driven device: gapless queued files of every format,
// range play, backward play, volume fades, output levels and memory streams, each
// checked against the frames the device got.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "extras_support.h"

namespace lyra::test {
namespace {

// Each test drives an engine whose output device is worked by hand through control, then compares
// the frames the device was given with a separate DecodeAll of the same fixture. A test loads a
// stream, sets up the feature and runs it with PlayOut, or steps buffer by buffer with
// StartPlayback, WaitForQueued and CompleteNext when a state in mid-play matters. Submitted frames
// pile up in control over successive plays, so a test that compares a second play calls
// ClearSubmitted first. EngineGapless and EngineBackward reuse this fixture and add a table of
// formats.
class EngineExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    dir = MakeTempDir();
  }
  void TearDown() override {
    // The engine goes first, so that no stream is still open on a file in dir when the directory
    // is removed.
    engine.reset();
    // gtest runs TearDown even after a fatal failure in SetUp; dir is still empty if the engine
    // could not be made.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // Format 1000 is accepted for the fixtures of every type here, so the caller names no format. A
  // failed ASSERT leaves just this helper, and the calling test carries on with its next line.
  void Load(const std::string& path) {
    ASSERT_EQ(1, engine->LoadFile(path.c_str(), 1000)) << engine->LastErrorText();
  }
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
  std::string dir;
};

// --- queued files ----------------------------------------------------------------------

struct SeamCase {
  const char* first;
  const char* second;
  // Format of both files: it is passed when the second is queued and for both reference decodes,
  // while the first is loaded with 1000.
  int format;
};

class EngineGapless : public EngineExtras, public ::testing::WithParamInterface<SeamCase> {};

// Plays A, B, A as one run. The queue is filled before playback starts, and equal sizes at the end
// mean that no frame was added or dropped at either seam.
TEST_P(EngineGapless, TwoQueuedFilesReachTheDeviceAsTheConcatenationOfTheirDecodes) {
  const SeamCase& c = GetParam();
  Load(FixturePath(c.first));
  ASSERT_EQ(1, engine->QueueFile(FixturePath(c.second).c_str(), c.format)) << engine->LastErrorText();
  ASSERT_EQ(1, engine->QueueFile(FixturePath(c.first).c_str(), 1000)) << engine->LastErrorText();
  EXPECT_EQ(2, Status(engine.get()).queuedStreams);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  auto expected = DecodeAll(FixturePath(c.first), c.format);
  const auto second = DecodeAll(FixturePath(c.second), c.format);
  // Guards against a vacuous pass: two empty decodes would make the concatenation match trivially.
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_GT(second.size(), 1000u);
  // Copied before expected grows, because A's decode is needed again as the third part and for the
  // replay at the end.
  const auto first = expected;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), first.begin(), first.end());
  const auto got = SubmittedFrames(*control);
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_TRUE(expected == got);
  PlaybackStatus s = Status(engine.get());
  EXPECT_EQ(0, s.queuedStreams);
  // The index counts from 0 for the loaded stream, so after two queued streams have taken over it
  // stands at 2.
  EXPECT_EQ(2, s.streamIndex);
  // The last stream is current now and plays again alone.
  control->ClearSubmitted();
  // Both queue entries were used up by the first run, so this play gives A once and not A, B, A.
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == first);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EngineGapless,
    ::testing::Values(SeamCase{"eng_partial_44k.wav", "ext_b.wav", 3},
                      SeamCase{"eng_tone.mp3", "ext_b.mp3", 1},
                      SeamCase{"eng_native.flac", "ext_b.flac", 5},
                      SeamCase{"eng_oggflac.oga", "ext_b.oga", 6},
                      SeamCase{"eng_vorbis.ogg", "ext_b.ogg", 2},
                      SeamCase{"aac_lc_stereo_44k.aac", "ext_b.aac", 8},
                      SeamCase{"ac3_stereo_48k.ac3", "ext_b.ac3", 7}),
    [](const ::testing::TestParamInfo<SeamCase>& i) {
      // gtest wants unique test names without punctuation. The second file differs in every row,
      // so it serves as the name: ext_b.wav becomes ext_b_wav.
      std::string n = i.param.second;
      // The cast matters because isalnum is undefined for a negative char.
      std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return n;
    });

// The decoder has to change from MPEG to FLAC in the middle of a run, and then back and forth
// through plain loads. The later loads are made without a CloseStream in between, so loading must
// also replace the open stream and its decoder.
TEST_F(EngineExtras, AQueuedFileOfAnotherFormatAndTheDecoderAfterIt) {
  const std::string mp3 = FixturePath("eng_tone.mp3"), flac = FixturePath("ext_b.flac");
  Load(mp3);
  ASSERT_EQ(1, engine->QueueFile(flac.c_str(), 1000)) << engine->LastErrorText();
  auto expected = DecodeAll(mp3, 1);
  const auto second = DecodeAll(flac, 5);
  expected.insert(expected.end(), second.begin(), second.end());
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == expected);
  // The FLAC decoder is current now; an MPEG file needs its own decoder again.
  control->ClearSubmitted();
  Load(mp3);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == DecodeAll(mp3, 1));
  // And a FLAC file after that.
  control->ClearSubmitted();
  Load(flac);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == second);
}

TEST_F(EngineExtras, QueueRefusesAnotherRateAndWithoutAStreamAndCloseFreesTheQueue) {
  // The file itself is fine; the refusal comes from there being no open stream to queue behind.
  EXPECT_EQ(0, engine->QueueFile(FixturePath("ext_b.wav").c_str(), 1000));
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  Load(FixturePath("eng_10s_44k.wav"));
  // The device is already running at the current stream's rate, 44.1 kHz here, so a 48 kHz file
  // cannot follow without a seam.
  EXPECT_EQ(0, engine->QueueFile(FixturePath("eng_short_48k.wav").c_str(), 1000));
  EXPECT_STREQ("Sample rate is not matching.", engine->LastErrorText());
  EXPECT_EQ(0, engine->QueueFileWide(u"/nowhere/x.wav", 3));
  EXPECT_STREQ("File open error.", engine->LastErrorText());
  EXPECT_EQ(0, engine->QueueFile(nullptr, 3));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  // None of the refused calls may leave an entry behind in the queue.
  EXPECT_EQ(0, Status(engine.get()).queuedStreams);
  // Adjacent literals are joined under the u prefix, which turns the narrow path from the macro
  // into UTF-16.
  ASSERT_EQ(1, engine->QueueFileWide(u"" LYRA_FIXTURE_DIR "/ext_b.wav", 1000)) << engine->LastErrorText();
  ASSERT_EQ(1, engine->QueueFile(FixturePath("ext_b.flac").c_str(), 1000));
  EXPECT_EQ(2, Status(engine.get()).queuedStreams);
  // Closing while playing frees the queued streams with the current one (LSan checks).
  ASSERT_EQ(1, engine->StartPlayback());
  // No buffer is completed by hand, so the close comes while ten buffers are still with the
  // device.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  EXPECT_EQ(1, engine->CloseStream());
  // A new stream starts with an empty queue.
  Load(FixturePath("eng_partial_44k.wav"));
  EXPECT_EQ(0, Status(engine.get()).queuedStreams);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  // Just a lower bound: ClearSubmitted was not called after the interrupted play, so its buffers
  // may be counted along with the 7615 frames of this file.
  EXPECT_TRUE(SubmittedFrames(*control).size() >= 7615u);
}

// Decoding runs ahead of what is heard. The queue count follows the decoding side, while position,
// stream index and properties must change when the device finishes the buffer that crosses the
// seam.
TEST_F(EngineExtras, PositionStatusAndPropertiesFollowTheStreamBeingHeard) {
  Load(FixturePath("eng_partial_44k.wav"));  // 3 x 2205 + 1000 frames
  ASSERT_EQ(1, engine->QueueFile(FixturePath("ext_b.wav").c_str(), 1000));
  EXPECT_EQ(1, Status(engine.get()).queuedStreams);
  ASSERT_EQ(1, engine->StartPlayback());
  // Ten buffers of 2205 frames make 22050 frames, well past A's 7615, so B has been opened before
  // anything is heard.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  // The decoding side has taken the queued stream already: the ring runs ahead.
  EXPECT_EQ(0, Status(engine.get()).queuedStreams);
  StreamProperties p;
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(control->CompleteNext());
  // Three buffers finished is 6615 frames, still inside A, so index and length must be A's
  // although B is being decoded.
  EXPECT_EQ(3u * 2205, Position(engine.get()).samples);
  EXPECT_EQ(0, Status(engine.get()).streamIndex);
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(7615u, p.lengthSamples);
  // The fourth buffer holds A's last 1000 frames and B's first 1205.
  ASSERT_TRUE(control->CompleteNext());
  // Four buffers are 8820 frames; less A's 7615 that leaves 1205, counted from the start of B.
  EXPECT_EQ(1205u, Position(engine.get()).samples);
  PlaybackStatus s = Status(engine.get());
  EXPECT_EQ(1, s.streamIndex);
  EXPECT_EQ(0, s.queuedStreams);
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(52000u, p.lengthSamples);
  StreamProperties w;
  engine->QueryStreamPropertiesWide(&w);
  EXPECT_EQ(52000u, w.lengthSamples);
  EXPECT_EQ(1, engine->StopPlayback());
}

// --- range play ------------------------------------------------------------------------

TEST_F(EngineExtras, RangeOfThreeLoopsIsThreeCopiesOfTheRange) {
  const std::string path = FixturePath("eng_10s_44k.wav");
  Load(path);
  const auto all = DecodeAll(path, 3);
  PlayPosition from{}, to{};
  // The start lies off the 2205-frame buffer grid, so each jump back falls inside a buffer. The
  // two ends may also be given in different units.
  from.samples = 10001;
  to.milliseconds = 500;  // frame 22050
  ASSERT_EQ(1, engine->StartRangePlayback(kPosSamples, &from, kPosMilliseconds, &to, 3, 0))
      << engine->LastErrorText();
  // Counted where the decode is, which may already be a repetition ahead in the ring.
  const int32_t left = Status(engine.get()).loopsRemaining;
  // The count excludes the pass being decoded, so it starts at 2. One copy is 22050 - 10001 =
  // 12049 frames; ten full buffers hold 22050 frames, short of 24098 where the third copy begins,
  // so it cannot have reached 0 yet.
  EXPECT_TRUE(left == 2 || left == 1) << left;
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  control->StopAutoComplete();
  std::vector<uint32_t> expected;
  // The end of the range is exclusive: frame 22050 itself is not played.
  for (int k = 0; k < 3; ++k) expected.insert(expected.end(), all.begin() + 10001, all.begin() + 22050);
  EXPECT_TRUE(SubmittedFrames(*control) == expected);
  EXPECT_EQ(0, Status(engine.get()).loopsRemaining);
}

// With the last argument 1, the end of the last loop is no stop: the decode runs on from there to
// the end of the file.
TEST_F(EngineExtras, RangeWithTheContinueFlagPlaysOnToTheEnd) {
  const std::string path = FixturePath("eng_partial_44k.wav");
  Load(path);
  const auto all = DecodeAll(path, 3);
  PlayPosition from{}, to{};
  from.samples = 2205;  // a range on block boundaries
  to.samples = 4410;
  ASSERT_EQ(1, engine->StartRangePlayback(kPosSamples, &from, kPosSamples, &to, 2, 1));
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  control->StopAutoComplete();
  std::vector<uint32_t> expected(all.begin() + 2205, all.begin() + 4410);
  // The second loop and the rest of the file are contiguous, so one insert from 2205 to the end
  // covers both.
  expected.insert(expected.end(), all.begin() + 2205, all.end());
  EXPECT_TRUE(SubmittedFrames(*control) == expected);
}

TEST_F(EngineExtras, RangeRefusals) {
  PlayPosition a{}, b{};
  b.samples = 100;
  EXPECT_EQ(0, engine->StartRangePlayback(kPosSamples, &a, kPosSamples, &b, 1, 0));
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  Load(FixturePath("eng_partial_44k.wav"));
  a.samples = 100;
  // Both ends are at frame 100, and a range without frames is refused, not treated as nothing to
  // play.
  EXPECT_EQ(0, engine->StartRangePlayback(kPosSamples, &a, kPosSamples, &b, 1, 0));  // empty
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  // The file has 7615 frames, so this end is one too far.
  b.samples = 7616;  // past the end
  EXPECT_EQ(0, engine->StartRangePlayback(kPosSamples, &a, kPosSamples, &b, 1, 0));
  EXPECT_EQ(0, engine->StartRangePlayback(kPosSamples, nullptr, kPosSamples, &b, 1, 0));
  EXPECT_EQ(0, engine->StartRangePlayback(3, &a, kPosSamples, &b, 1, 0));
  // A refused range must not have started the device.
  EXPECT_TRUE(Stopped(engine.get()));
}

// --- backward play ---------------------------------------------------------------------

struct BackCase {
  const char* fixture;
  int format;
  // Largest sample difference (MPEG audio dithers each decode with its own noise), or
  // -1: within 60 dB of the forward decode (AC-3 dithers coefficients coded with no bits).
  int tolerance;
};

class EngineBackward : public EngineExtras, public ::testing::WithParamInterface<BackCase> {};

// The device must get the last frame first. Lossless and repeatable decoders are compared exactly;
// the others are judged by worst sample error or by the ratio of signal to error over both
// channels.
TEST_P(EngineBackward, BackwardPlayIsTheReversedForwardDecode) {
  const BackCase& c = GetParam();
  const std::string path = FixturePath(c.fixture);
  Load(path);
  ASSERT_EQ(1, engine->SetBackwardPlayback(1)) << engine->LastErrorText();
  EXPECT_EQ(1, Status(engine.get()).reverse);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  auto expected = DecodeAll(path, c.format);
  std::reverse(expected.begin(), expected.end());
  const auto got = SubmittedFrames(*control);
  ASSERT_EQ(expected.size(), got.size());
  if (c.tolerance == 0) {
    EXPECT_TRUE(expected == got);
    return;
  }
  int worst = 0;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // A frame packs two 16-bit samples, left in the low half and right in the high half; the shift
    // picks one and the int16_t cast restores its sign.
    for (int sh : {0, 16}) {
      const int e = static_cast<int16_t>(expected[i] >> sh), d = static_cast<int16_t>(got[i] >> sh) - e;
      worst = std::max(worst, std::abs(d));
      signal += double{1.0} * e * e;
      // Multiplying from a double keeps the square out of int: a difference of 65535 squared would
      // overflow it.
      noise += double{1.0} * d * d;
    }
  }
  // A positive tolerance bounds the worst sample. For -1 the energy ratio must exceed 60 dB,
  // meaning the signal is a million times the error; the floor of 1.0 avoids dividing by zero when
  // the decodes agree.
  if (c.tolerance > 0) EXPECT_LE(worst, c.tolerance);
  else EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineBackward,
                         ::testing::Values(BackCase{"eng_partial_44k.wav", 3, 0},
                                           BackCase{"eng_native.flac", 5, 0},
                                           BackCase{"eng_oggflac.oga", 6, 0},
                                           BackCase{"eng_vorbis.ogg", 2, 0},
                                           BackCase{"aac_lc_stereo_44k.aac", 8, 0},
                                           BackCase{"eng_tone.mp3", 1, 8},
                                           BackCase{"ac3_stereo_48k.ac3", 7, -1}),
                         [](const ::testing::TestParamInfo<BackCase>& i) {
                           // The fixture differs in every row, so its name, stripped of
                           // punctuation, makes a unique test name.
                           std::string n = i.param.fixture;
                           std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return n;
                         });

TEST_F(EngineExtras, TurningRoundWhilePlayingGoesBackFromThePositionHeard) {
  const std::string path = FixturePath("eng_10s_44k.wav");
  Load(path);
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  // Four finished buffers put the heard position at frame 8820, while the decoder is already
  // further on with the buffers it has queued. The turn has to start from the former.
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(control->CompleteNext());
  ASSERT_EQ(4u * 2205, Position(engine.get()).samples);
  control->ClearSubmitted();
  ASSERT_EQ(1, engine->SetBackwardPlayback(1));
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  control->StopAutoComplete();
  auto expected = DecodeAll(path, 3);
  // Backward play from 8820 gives frames 8819 down to 0, so the expected run is the first 8820
  // frames reversed.
  expected.resize(4 * 2205);
  std::reverse(expected.begin(), expected.end());
  // What was queued before the turn may still have been finished: the backward frames
  // are the tail of what the device got.
  const auto got = SubmittedFrames(*control);
  // Also keeps the iterator got.end() - expected.size() below within the vector.
  ASSERT_GE(got.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - static_cast<long>(expected.size())));
}

// --- volume fade -----------------------------------------------------------------------

TEST_F(EngineExtras, FadeGainFollowsTheLineItAskedForWithinOneStep) {
  constexpr uint32_t kFrames = 44100;
  constexpr int16_t kLevel = 30000;
  // A constant signal makes the gain readable from any frame as sample / kLevel, and the opposite
  // signs would show up swapped channels.
  const std::string path = WriteStereoWave(dir + "/dc.wav", 44100, kFrames,
                                           [](uint32_t) { return Frame(kLevel, -kLevel); });
  Load(path);
  // A volume that neither fade line starts from, so that the frames before the fade can be told
  // from those in it.
  ASSERT_EQ(1, engine->SetSoftwareVolume(80, 80));
  PlayPosition from{}, to{};
  from.samples = 5000;
  to.samples = 35000;
  // Left goes from 100 to 0 and right from 50 to 90, so the two channels must be ramped
  // independently and in opposite directions.
  ASSERT_EQ(1, engine->StartVolumeFade(kPosSamples, &from, 100, 50, kPosSamples, &to, 0, 90));
  EXPECT_EQ(1, Status(engine.get()).fading);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  const auto got = SubmittedFrames(*control);
  ASSERT_EQ(kFrames, got.size());
  // The volume curve, from percent to factor: 0 gives 0, 50 gives (3.162 - 1) / 9 = 0.240 and 100
  // gives 1.
  auto gain = [](double p) { return p >= 100 ? 1.0 : (std::pow(10.0, p / 100.0) - 1.0) / 9.0; };
  int worst = 0;
  for (uint32_t i = 0; i < kFrames; ++i) {
    const int16_t l = static_cast<int16_t>(got[i] & 0xFFFF), r = static_cast<int16_t>(got[i] >> 16);
    double pl, pr;
    if (i < 5000) { pl = pr = 80; }
    else if (i >= 35000) { pl = 0; pr = 90; }
    else {
      // t runs from 0 at frame 5000 to 1 at 35000; at frame 20000 it is 0.5, which makes left 50
      // and right 70.
      const double t = (i - 5000.0) / 30000.0;
      pl = 100 - 100 * t;
      pr = 50 + 40 * t;
    }
    // One step: the gain of one percent on the volume curve.
    const double stepL = kLevel * (gain(std::min(100.0, pl + 1)) - gain(pl)) + 1;
    const double stepR = kLevel * (gain(std::min(100.0, pr + 1)) - gain(pr)) + 1;
    // At 50 percent the gain for one more percent is 0.0082, so the sample may be off by about 246
    // of 30000. At 100 percent the clamp leaves just the 1 for truncation.
    ASSERT_LE(std::abs(l - kLevel * gain(pl)), stepL) << "frame " << i;
    ASSERT_LE(std::abs(-r - kLevel * gain(pr)), stepR) << "frame " << i;
    // No zipper: neighbours differ by what the line moves in a frame (at most 2.6 at
    // the curve's steepest) plus the truncation; a 1 % step would be hundreds.
    if (i > 0) {
      const int16_t lp = static_cast<int16_t>(got[i - 1] & 0xFFFF);
      // Frame 5000 is left out because the volume jumps there by design, on the left from 80 to
      // the fade's starting 100.
      if (i != 5000) worst = std::max(worst, std::abs(l - lp));
    }
  }
  EXPECT_LE(worst, 4);
  EXPECT_EQ(0, Status(engine.get()).fading);
  int vl = 0, vr = 0;
  // A finished fade leaves its end values behind as the software volume.
  engine->QuerySoftwareVolume(&vl, &vr);
  EXPECT_EQ(0, vl);
  EXPECT_EQ(90, vr);
}

TEST_F(EngineExtras, SoftwareVolumeCancelsAFadeAndAFadeNeedsAStream) {
  PlayPosition a{}, b{};
  // The missing stream is reported even though the two positions are equal here.
  EXPECT_EQ(0, engine->StartVolumeFade(kPosSamples, &a, 0, 0, kPosSamples, &b, 100, 100));
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  Load(FixturePath("eng_partial_44k.wav"));
  b.samples = 5000;
  ASSERT_EQ(1, engine->StartVolumeFade(kPosSamples, &a, 0, 0, kPosSamples, &b, 100, 100));
  EXPECT_EQ(1, Status(engine.get()).fading);
  // Setting the volume must win over the fade that would have started from silence. At 100 the
  // samples pass unscaled, so the output can be compared exactly with the decode.
  ASSERT_EQ(1, engine->SetSoftwareVolume(100, 100));
  EXPECT_EQ(0, Status(engine.get()).fading);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == DecodeAll(FixturePath("eng_partial_44k.wav"), 3));
}

// --- output levels ---------------------------------------------------------------------

TEST_F(EngineExtras, OutputLevelsFollowASteppedTone) {
  // Four 50 ms steps per level: left square wave of the level, right half of it.
  const int levels[] = {10, 50, 100, 25, 0};
  // Each step is 2205 frames long, exactly one device buffer, so every buffer holds a single
  // level.
  const std::string path = WriteStereoWave(dir + "/steps.wav", 44100, 5 * 2205, [&](uint32_t i) {
    const int a = levels[i / 2205] * 32767 / 100;
    // The sign flips every 50 frames, so each sample has the full magnitude and the peak of any
    // stretch is the level itself.
    const int s = (i / 50) % 2 ? a : -a;
    return Frame(static_cast<int16_t>(s), static_cast<int16_t>(s / 2));
  });
  Load(path);
  // Starting from 7 shows that the query writes a 0 and does not leave the variables alone.
  int l = 7, r = 7;
  engine->QueryOutputLevels(&l, &r);
  EXPECT_EQ(0, l);
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(control->WaitForQueued(5, 5000));
  for (int k = 0; k < 5; ++k) {
    // Read before buffer k is completed, so it must describe the buffer now playing and not the
    // last one decoded; all five are already queued.
    engine->QueryOutputLevels(&l, &r);
    EXPECT_NEAR(levels[k], l, 1) << "step " << k;
    EXPECT_NEAR(levels[k] / 2.0, r, 1) << "step " << k;
    if (k == 1) {
      // A paused device sounds nothing, so the level drops to 0 although buffer 1, at 50 percent,
      // is still at the front.
      ASSERT_EQ(1, engine->PausePlayback());
      engine->QueryOutputLevels(&l, &r);
      EXPECT_EQ(0, l);
      ASSERT_EQ(1, engine->ResumePlayback());
    }
    ASSERT_TRUE(control->CompleteNext());
  }
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  engine->QueryOutputLevels(&l, &r);
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, r);
}

// --- memory streams --------------------------------------------------------------------

TEST_F(EngineExtras, WholeMemoryStreamPlaysWhatTheFilePlays) {
  const std::string path = FixturePath("eng_tone.mp3");
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  // Unlike a file load, a memory stream needs its format named: 1000 is refused here.
  EXPECT_EQ(0, engine->OpenMemoryStream(1, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 1000));
  EXPECT_STREQ("Unknown file format.", engine->LastErrorText());
  EXPECT_EQ(0, engine->OpenMemoryStream(1, 0, nullptr, 0, 1));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  // Reference mode: the engine keeps the caller's block while the stream is open.
  ASSERT_EQ(1, engine->OpenMemoryStream(0, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 1))
      << engine->LastErrorText();
  EXPECT_EQ(1, engine->IsBlockStillQueued(bytes.data()));
  // The second argument of the open was 0, so the block is the whole stream and nothing can be
  // added.
  EXPECT_EQ(0, engine->FeedMemoryStream(bytes.data(), 10));
  EXPECT_STREQ("This function is supported only on managed stream.", engine->LastErrorText());
  MemoryStreamLoad load{7, 7};
  engine->QueryMemoryStreamLoad(&load);
  // The load counts fed blocks of a growing stream, so it is 0 here even though the engine still
  // holds the caller's block.
  EXPECT_EQ(0u, load.blocks);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == DecodeAll(path, 1));
  EXPECT_EQ(1, engine->CloseStream());
  // The engine lets go of the block at the close; until then the caller has to keep bytes alive
  // and unmoved.
  EXPECT_EQ(0, engine->IsBlockStillQueued(bytes.data()));
  // Copy mode: the caller's bytes may go at once.
  {
    // The vector is destroyed at the end of this scope, before playback, so the play below works
    // solely from the engine's own copy.
    std::vector<uint8_t> copy = bytes;
    ASSERT_EQ(1, engine->OpenMemoryStream(1, 0, copy.data(), static_cast<uint32_t>(copy.size()), 1));
  }
  control->ClearSubmitted();
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  EXPECT_TRUE(SubmittedFrames(*control) == DecodeAll(path, 1));
}

}  // namespace
}  // namespace lyra::test
