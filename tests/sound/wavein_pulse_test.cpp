// Recording from a real sound server: a private PulseAudio with one null sink, whose
// monitor is the only (so the default) source. Serial (see CMakeLists.txt): a starved
// server drops stretches of the stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "engine/engine_test_util.h"
#include "engine/wavein_fixture.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

using WaveIn = WaveInFixture;

// A real sound server: a private PulseAudio with one null sink, whose monitor is the only
// (so the default) source. lyrabox-cli plays into the sink while the engine records the
// monitor: the recording holds what was played, sample for sample.
TEST_F(WaveIn, RecordingANullSinksMonitorGetsWhatPlaysIntoIt) {
  if (RunCommand("command -v pulseaudio >/dev/null 2>&1") != 0) {
    // The set-up script installs it; in CI its absence is a failure, not a pass.
    if (std::getenv("CI")) FAIL() << "pulseaudio is not installed";
    GTEST_SKIP() << "no pulseaudio";
  }
  const std::string socket = dir + "/pa.sock", pidFile = dir + "/pa.pid";
  ASSERT_EQ(0, RunCommand("cd '" + dir + "' && HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir +
                          "' pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no"
                          " --load='module-native-protocol-unix socket=" + socket + " auth-anonymous=1'"
                          " --load='module-null-sink sink_name=lyra_null rate=44100 channels=2 norewinds=1'"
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
