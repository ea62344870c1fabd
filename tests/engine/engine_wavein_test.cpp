// The sound-card input (WWaveIn): the device list, "wavein://" streams and recording.
// SDL's disk driver stands in for the card: it "captures" SDL_DISKAUDIOFILEIN in real
// time, then silence.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "engine_test_util.h"
#include "wavein_fixture.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// Cases here either use whatever driver the environment names, for listing, limits and refusals,
// or call UseDisk first when the captured samples must be known exactly. Both paths go through the
// real SDL backend and not the hand-driven device, so a recording takes as long as the sound it
// captures.
class WaveIn : public WaveInFixture {
 protected:
  // The capture device reads feed; what plays goes to played.
  static void UseDisk(const std::string& feed, const std::string& played) {
    // These are process-wide variables, so a test calls this before it makes its engine; the final
    // 1 overwrites a driver name set earlier.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", feed.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  }
};

TEST_F(WaveIn, InputDevicesAreListedAndChosen) {
  EnginePtr e = MakeEngine();
  const int count = e->CountInputDevices();
  ASSERT_GE(count, 1) << e->LastErrorText();  // the dummy driver's one capture device
  DeviceDescription d{};
  ASSERT_EQ(1, e->DescribeInputDevice(0, &d));
  ASSERT_NE(nullptr, d.name);
  // Kept as a copy because d is filled again by the calls below.
  const std::string name = d.name;
  EXPECT_FALSE(name.empty());
  EXPECT_GE(d.channels, 1);
  ASSERT_EQ(1, e->DescribeInputDeviceWide(0, &d));
  EXPECT_EQ(name.size(), std::char_traits<char16_t>::length(d.nameWide));  // ASCII names
  // Valid indexes run from 0 to count - 1, so count is the first one too high.
  for (int bad : {count, -1}) {
    EXPECT_EQ(0, e->DescribeInputDevice(bad, &d));
    EXPECT_STREQ("Invalid function parameters.", e->LastErrorText());
  }
  EXPECT_EQ(0, e->DescribeInputDevice(0, nullptr));
  EXPECT_EQ(0, e->SelectInputDevice(count));
  EXPECT_STREQ("Invalid function parameters.", e->LastErrorText());
  EXPECT_EQ(0, e->SelectInputDevice(-2));
  // Selecting is looser than describing: -1 is accepted here although DescribeInputDevice refuses
  // it, and -2 is the first value refused below. The last success also has to clear the error text
  // left by the refusals.
  EXPECT_EQ(1, e->SelectInputDevice(0));
  EXPECT_EQ(1, e->SelectInputDevice(-1));
  EXPECT_STREQ("No error.", e->LastErrorText());
}

TEST_F(WaveIn, WithoutASoundSystemThereIsNoInput) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EnginePtr e = MakeEngine();
  EXPECT_EQ(0, e->CountInputDevices());
  EXPECT_STREQ("No wave out device present.", e->LastErrorText());
  // The device is opened while loading, so its absence shows up here and not first in
  // StartPlayback.
  EXPECT_EQ(0, e->LoadFile("wavein://", kFormatWaveIn));
  EXPECT_STREQ("WaveIn: Can't open the input device.", e->LastErrorText());
}

TEST_F(WaveIn, TheInputIsAStreamWithItsLimits) {
  EnginePtr e = MakeEngine();
  EXPECT_EQ(kFormatWaveIn, e->IdentifyFormat("wavein://rate=8000"));
  ASSERT_EQ(1, e->LoadFile("wavein://rate=22050;seconds=0.5;line=3", 1000)) << e->LastErrorText();
  StreamProperties p{};
  e->QueryStreamProperties(&p);
  EXPECT_EQ(22050u, p.sampleRate);
  // 22050 frames a second for 0.5 s gives 11025 frames, or 500 ms.
  EXPECT_EQ(11025u, p.lengthSamples);
  EXPECT_EQ(500u, p.lengthMilliseconds);
  EXPECT_EQ(0, std::strncmp("WaveIn: ", p.description, 8)) << p.description;
  // A live input cannot seek, go backward or be read for tags or beats.
  PlayPosition at{};
  // Frame 100 lies well inside the 11025, so the refusal comes from the kind of stream and not
  // from the range.
  at.samples = 100;
  EXPECT_EQ(0, e->MovePosition(kPosSamples, &at, kMoveFromStart));
  EXPECT_STREQ("Unsupported on sfWaveIn format", e->LastErrorText());
  StreamTags tags{};
  EXPECT_EQ(0, e->ReadStreamTags(kTagBest, &tags));
  EXPECT_STREQ("Unsupported on sfWaveIn format", e->LastErrorText());
  EXPECT_EQ(0, e->MeasureBeatRate(0));
  EXPECT_STREQ("Unsupported on sfWaveIn format", e->LastErrorText());
  // Parameters it refuses, and the buffer length of setting 8 (at least 50 ms).
  for (const char* bad : {"wavein://rate=abc", "wavein://rate=4000", "wavein://seconds=-1"}) {
    EXPECT_EQ(0, e->LoadFile(bad, kFormatWaveIn)) << bad;
    EXPECT_STREQ("Decoder creation fail.", e->LastErrorText()) << bad;
  }
  // The setting itself accepts 49; the limit is only checked when a stream is loaded, so each
  // value needs a LoadFile to show its effect.
  ASSERT_EQ(1, e->ChangeEngineSetting(kSettingWaveInMilliseconds, 49));
  EXPECT_EQ(0, e->LoadFile("wavein://", kFormatWaveIn));
  EXPECT_STREQ("Decoder creation fail.", e->LastErrorText());
  ASSERT_EQ(1, e->ChangeEngineSetting(kSettingWaveInMilliseconds, 50));
  EXPECT_EQ(1, e->LoadFile("wavein://", kFormatWaveIn)) << e->LastErrorText();
  e->QueryStreamProperties(&p);
  EXPECT_EQ(44100u, p.sampleRate);
  EXPECT_EQ(0u, p.lengthSamples);  // endless
}

class Recording : public WaveIn, public ::testing::WithParamInterface<int> {};

// The feed is 35280 frames, 0.8 s at 44100, and the recording asks for 1.2 s, 52920 frames. The
// first 35280 must match the feed bit for bit and the remaining 17640 must be zero.
TEST_P(Recording, TheFileHoldsTheCapturedSamplesThenSilence) {
  const int alsoPlay = GetParam();
  const std::string feedPath = FixturePath("enc_feed_44k.raw");
  const auto feed = AsFrames(ReadFileBytes(feedPath));
  ASSERT_EQ(35280u, feed.size());
  const std::string out = dir + "/rec.wav", played = dir + "/played.raw";
  UseDisk(feedPath, played);
  {
    // The engine lives in its own block so that it is released before either file is read back.
    EnginePtr e = MakeEngine();
    ASSERT_EQ(1, e->LoadFile("wavein://seconds=1.2", kFormatWaveIn)) << e->LastErrorText();
    ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 3, alsoPlay));
    ASSERT_EQ(1, e->StartPlayback()) << e->LastErrorText();
    ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000));
    e->StopPlayback();
    EXPECT_STREQ("No error.", e->LastErrorText());
  }
  const auto bytes = ReadFileBytes(out);
  // A 44-byte header, then 4 bytes for each 16-bit stereo frame. This check also keeps the
  // comparisons below inside got.
  ASSERT_EQ(44u + 52920u * 4, bytes.size());
  const auto got = AsFrames(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  EXPECT_TRUE(std::equal(feed.begin(), feed.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + feed.size(), got.end(), [](uint32_t f) { return f == 0; }));
  if (alsoPlay) {
    // The device heard it too. A live input is played as it comes, so the device may run
    // dry between blocks: the sound is the feed with silences in it.
    auto sound = [](std::vector<uint32_t> v) {
      // Only frames with both channels zero are dropped, and from both sides, since the feed may
      // hold such frames itself. Lost, repeated or reordered sound still shows up as a difference.
      v.erase(std::remove(v.begin(), v.end(), 0u), v.end());
      return v;
    };
    EXPECT_EQ(sound(feed), sound(AsFrames(ReadFileBytes(played))));
  }
}

INSTANTIATE_TEST_SUITE_P(AlsoPlay, Recording, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? std::string("Played") : std::string("FileOnly"); });

TEST_F(WaveIn, CommandLineRecordAndConvert) {
  const std::string feed = FixturePath("enc_feed_44k.raw");
  const std::string out = dir + "/rec.flac";
  const std::string cli = BinPath("lyrabox-cli");
  // The variables are set for the child process alone. Half a second is 22050 frames, less than
  // the feed holds, so no silence follows.
  ASSERT_EQ(0, RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN='" + feed + "' SDL_DISKAUDIOFILE=/dev/null '" +
                          cli + "' record -o '" + out + "' --seconds 0.5 2>/dev/null"));
  const auto got = DecodeAll(out, kFormatFlac);
  const auto fed = AsFrames(ReadFileBytes(feed));
  ASSERT_EQ(22050u, got.size());
  // FLAC is lossless, so the samples can be compared exactly.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), fed.begin()));
  // convert: the same through the file decoder; a full disk fails with the encoder's text.
  const std::string mp3 = dir + "/again.mp3";
  ASSERT_EQ(0, RunCommand("'" + cli + "' convert '" + out + "' -o '" + mp3 + "'"));
  // MP3 is lossy, so only the length is compared. 22050 is no multiple of the 1152-frame MPEG
  // block, so it matches only if the encoder's padding is cut off again.
  EXPECT_EQ(22050u, DecodeAll(mp3, kFormatMpeg).size());
  // Writes to /dev/full fail with "no space left", which gives a full disk without filling one.
  fs::create_symlink("/dev/full", dir + "/full.wav");
  EXPECT_EQ(1, RunCommand("'" + cli + "' convert '" + FixturePath("eng_10s_44k.wav") + "' -o '" + dir +
                          "/full.wav' 2>'" + dir + "/err'"));
  const auto err = ReadFileBytes(dir + "/err");
  EXPECT_EQ("WaveEncoder: Write error: No space left on device.\n", std::string(err.begin(), err.end()));
  // An output name ending in .xyz gives exit status 2, distinct from the 1 of a conversion that
  // failed while writing.
  EXPECT_EQ(2, RunCommand("'" + cli + "' convert '" + out + "' -o '" + dir + "/x.xyz' 2>/dev/null"));
}

}  // namespace
}  // namespace lyra::test
