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

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

class WaveIn : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::remove_all(dir);
  }
  // The capture device reads feed; what plays goes to played.
  static void UseDisk(const std::string& feed, const std::string& played) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", feed.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  }
  std::string dir;
};

TEST_F(WaveIn, InputDevicesAreListedAndChosen) {
  EnginePtr e = MakeEngine();
  const int count = e->CountInputDevices();
  ASSERT_GE(count, 1) << e->LastErrorText();  // the dummy driver's one capture device
  DeviceDescription d{};
  ASSERT_EQ(1, e->DescribeInputDevice(0, &d));
  ASSERT_NE(nullptr, d.name);
  const std::string name = d.name;
  EXPECT_FALSE(name.empty());
  EXPECT_GE(d.channels, 1);
  ASSERT_EQ(1, e->DescribeInputDeviceWide(0, &d));
  EXPECT_EQ(name.size(), std::char_traits<char16_t>::length(d.nameWide));  // ASCII names
  for (int bad : {count, -1}) {
    EXPECT_EQ(0, e->DescribeInputDevice(bad, &d));
    EXPECT_STREQ("Invalid function parameters.", e->LastErrorText());
  }
  EXPECT_EQ(0, e->DescribeInputDevice(0, nullptr));
  EXPECT_EQ(0, e->SelectInputDevice(count));
  EXPECT_STREQ("Invalid function parameters.", e->LastErrorText());
  EXPECT_EQ(0, e->SelectInputDevice(-2));
  EXPECT_EQ(1, e->SelectInputDevice(0));
  EXPECT_EQ(1, e->SelectInputDevice(-1));
  EXPECT_STREQ("No error.", e->LastErrorText());
}

TEST_F(WaveIn, WithoutASoundSystemThereIsNoInput) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EnginePtr e = MakeEngine();
  EXPECT_EQ(0, e->CountInputDevices());
  EXPECT_STREQ("No wave out device present.", e->LastErrorText());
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
  EXPECT_EQ(11025u, p.lengthSamples);
  EXPECT_EQ(500u, p.lengthMilliseconds);
  EXPECT_EQ(0, std::strncmp("WaveIn: ", p.description, 8)) << p.description;
  // A live input cannot seek, go backward or be read for tags or beats.
  PlayPosition at{};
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

TEST_P(Recording, TheFileHoldsTheCapturedSamplesThenSilence) {
  const int alsoPlay = GetParam();
  const std::string feedPath = FixturePath("enc_feed_44k.raw");
  const auto feed = AsFrames(ReadFileBytes(feedPath));
  ASSERT_EQ(35280u, feed.size());
  const std::string out = dir + "/rec.wav", played = dir + "/played.raw";
  UseDisk(feedPath, played);
  {
    EnginePtr e = MakeEngine();
    ASSERT_EQ(1, e->LoadFile("wavein://seconds=1.2", kFormatWaveIn)) << e->LastErrorText();
    ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 3, alsoPlay));
    ASSERT_EQ(1, e->StartPlayback()) << e->LastErrorText();
    ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000));
    e->StopPlayback();
    EXPECT_STREQ("No error.", e->LastErrorText());
  }
  const auto bytes = ReadFileBytes(out);
  ASSERT_EQ(44u + 52920u * 4, bytes.size());
  const auto got = AsFrames(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  EXPECT_TRUE(std::equal(feed.begin(), feed.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + feed.size(), got.end(), [](uint32_t f) { return f == 0; }));
  if (alsoPlay) {
    // The device heard it too. A live input is played as it comes, so the device may run
    // dry between blocks: the sound is the feed with silences in it.
    auto sound = [](std::vector<uint32_t> v) {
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
  ASSERT_EQ(0, RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN='" + feed + "' SDL_DISKAUDIOFILE=/dev/null '" +
                          cli + "' record -o '" + out + "' --seconds 0.5 2>/dev/null"));
  const auto got = DecodeAll(out, kFormatFlac);
  const auto fed = AsFrames(ReadFileBytes(feed));
  ASSERT_EQ(22050u, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), fed.begin()));
  // convert: the same through the file decoder; a full disk fails with the encoder's text.
  const std::string mp3 = dir + "/again.mp3";
  ASSERT_EQ(0, RunCommand("'" + cli + "' convert '" + out + "' -o '" + mp3 + "'"));
  EXPECT_EQ(22050u, DecodeAll(mp3, kFormatMpeg).size());
  fs::create_symlink("/dev/full", dir + "/full.wav");
  EXPECT_EQ(1, RunCommand("'" + cli + "' convert '" + FixturePath("eng_10s_44k.wav") + "' -o '" + dir +
                          "/full.wav' 2>'" + dir + "/err'"));
  const auto err = ReadFileBytes(dir + "/err");
  EXPECT_EQ("WaveEncoder: Write error: No space left on device.\n", std::string(err.begin(), err.end()));
  EXPECT_EQ(2, RunCommand("'" + cli + "' convert '" + out + "' -o '" + dir + "/x.xyz' 2>/dev/null"));
}

// A real sound server: a private PulseAudio with one null sink, whose monitor is the only
// (so the default) source. lyrabox-cli plays into the sink while the engine records the
// monitor: the recording holds what was played, sample for sample.
TEST_F(WaveIn, RecordingANullSinksMonitorGetsWhatPlaysIntoIt) {
  // Run by hand (LYRA_REAL_SERVER_TESTS=1): alone it passes every time, but several copies
  // at once on a loaded machine make the server drop from a quarter to all of the stream.
  if (!std::getenv("LYRA_REAL_SERVER_TESTS")) GTEST_SKIP() << "set LYRA_REAL_SERVER_TESTS=1 to run";
  if (RunCommand("command -v pulseaudio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pulseaudio";
  const std::string socket = dir + "/pa.sock", pidFile = dir + "/pa.pid";
  ASSERT_EQ(0, RunCommand("cd '" + dir + "' && HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir +
                          "' pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no"
                          " --load='module-native-protocol-unix socket=" + socket + " auth-anonymous=1'"
                          " --load='module-null-sink sink_name=lyra_null rate=44100 channels=2'"
                          " >pa.log 2>&1 & echo $! >'" + pidFile + "'"));
  pid_t server = 0;
  std::ifstream(pidFile) >> server;
  ASSERT_GT(server, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      WaitFor([this] { return ::kill(pid, 0) != 0; }, 5000);
    }
  } stopServer{server};
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }, 10000)) << "the server did not start";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  struct Unset {
    ~Unset() { unsetenv("PULSE_SERVER"); }
  } unset;

  const std::string played = FixturePath("eng_noise_44k.wav"), out = dir + "/monitor.wav";
  const auto noise = DecodeAll(played, kFormatWave);
  ASSERT_EQ(22050u, noise.size());
  {
    EnginePtr e = MakeEngine();
    ASSERT_EQ(1, e->LoadFile("wavein://seconds=4", kFormatWaveIn)) << e->LastErrorText();
    ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 3, 0));
    ASSERT_EQ(1, e->StartPlayback()) << e->LastErrorText();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, RunCommand("'" + BinPath("lyrabox-cli") + "' play '" + played + "' >/dev/null 2>&1"));
    ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000));
    e->StopPlayback();
    EXPECT_STREQ("No error.", e->LastErrorText());
  }
  const auto bytes = ReadFileBytes(out);
  ASSERT_EQ(44u + 176400u * 4, bytes.size());
  // The sound the server passed on, without the silences it fills in when a client runs
  // late. A sink that was rewound around such a gap shows the monitor a few frames twice,
  // and a server on a loaded machine drops stretches of a stream it could not deliver in
  // time (a quarter of them with four of these tests at once), so the test asks for the
  // played frames, bit for bit, rather than one unbroken run: every frame recorded was
  // played, and at least half of those played were recorded.
  const auto recorded = AsFrames(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  const std::unordered_set<uint32_t> playedSet(noise.begin(), noise.end());
  std::unordered_set<uint32_t> heard;
  size_t foreign = 0;
  for (uint32_t f : recorded) {
    if (f == 0) continue;
    if (playedSet.count(f)) heard.insert(f);
    else ++foreign;
  }
  EXPECT_EQ(0u, foreign) << "frames that were never played";
  EXPECT_GE(heard.size(), playedSet.size() / 2) << "of " << playedSet.size() << " played";
}

}  // namespace
}  // namespace lyra::test
