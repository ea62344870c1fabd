// Sound on a real sound server: a PulseAudio daemon of the test's own (user mode, a
// null sink, a private runtime folder), lyrabox-cli and the player as its clients,
// and the sink's monitor recorded to see what the server actually rendered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/wave_bytes.h"
#include "engine/engine_test_util.h"
#include "platform/WaveOut.h"

extern char** environ;

namespace lyra::test {
namespace {

using Env = std::map<std::string, std::string>;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A child process with exactly the environment given (the test's own, with entries
// replaced; an empty value removes the entry), stdout and stderr into files.
class Child {
 public:
  Child(std::vector<std::string> args, const Env& changes, const std::string& out,
        const std::string& err) {
    Env all;
    for (char** e = environ; *e; ++e)
      if (const char* eq = std::strchr(*e, '=')) all[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    for (const auto& [k, v] : changes) {
      if (v.empty())
        all.erase(k);
      else
        all[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : all) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() { Kill(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    }
    return !exited_;
  }
  // The exit code, or -1 when it is still running after ms.
  int WaitExit(int ms) {
    if (!WaitFor([&] { return !Running(); }, ms)) return -1;
    return code_;
  }
  void Kill(int sig) {
    if (Running()) {
      kill(pid_, sig);
      if (sig == SIGKILL) WaitExit(5000);
    }
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// The test's own PulseAudio: user mode, one null sink at 44.1 kHz, never exits by
// itself, no autospawn by clients, everything under a private folder.
class PulseServer {
 public:
  explicit PulseServer(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::create_directories(dir_ + "/home");
    chmod((dir_ + "/run").c_str(), 0700);
    std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
  }
  ~PulseServer() { Stop(); }

  // What a client needs to find this server (and only this one).
  Env ClientEnv() const {
    return {{"XDG_RUNTIME_DIR", dir_ + "/run"},
            {"HOME", dir_ + "/home"},
            {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"},
            {"PULSE_SERVER", ""},
            {"DISPLAY", ""}};
  }

  bool Start() {
    Env env = ClientEnv();
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--disallow-exit", "--use-pid-file=no", "--high-priority=yes", "--realtime=yes", "--log-target=stderr",
                                 "--log-level=error", "-L",
                                 "module-null-sink sink_name=lyra_null rate=44100 channels=2 norewinds=1",
                                 "-L", "module-native-protocol-unix"},
        env, dir_ + "/pa.out", dir_ + "/pa.err");
    if (!daemon_->Started()) return false;
    // Up when a client can talk to it.
    return WaitFor(
        [&] {
          if (!daemon_->Running()) return true;
          Child probe({"pactl", "info"}, env, "/dev/null", "/dev/null");
          return probe.WaitExit(5000) == 0;
        },
        20000) &&
           daemon_->Running();
  }
  void Stop() {
    if (daemon_) daemon_->Kill(SIGKILL);
    daemon_.reset();
  }
  std::string Log() const { return ReadText(dir_ + "/pa.err"); }

 private:
  std::string dir_;
  std::unique_ptr<Child> daemon_;
};

// Records the null sink's monitor as raw 16-bit stereo at 44.1 kHz.
class MonitorRecorder {
 public:
  MonitorRecorder(const Env& env, const std::string& file) : file_(file) {
    rec_ = std::make_unique<Child>(
        std::vector<std::string>{"parec", "-d", "lyra_null.monitor", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"},
        env, file, file + ".err");
  }
  // Recording: the file grows.
  bool WaitRecording() {
    return WaitFor([&] { return FileSize() >= 4 * 4410; }, 10000);
  }
  std::vector<uint32_t> Stop() {
    rec_->Kill(SIGINT);
    rec_->WaitExit(5000);
    return AsFrames(ReadFileBytes(file_));
  }
  size_t FileSize() const {
    struct stat st;
    return stat(file_.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }

 private:
  std::string file_;
  std::unique_ptr<Child> rec_;
};

size_t FirstSound(const std::vector<uint32_t>& v, size_t from = 0) {
  return static_cast<size_t>(
      std::find_if(v.begin() + static_cast<long>(std::min(from, v.size())), v.end(),
                   [](uint32_t f) { return f != 0; }) -
      v.begin());
}

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"pulseaudio", "parec", "pactl"}) {
      if (!OnPath(p)) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << p << " is missing (scripts/setup.sh installs it)";
        GTEST_SKIP() << p << " is not installed";
      }
    }
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    server_ = std::make_unique<PulseServer>(dir_);
  }
  void TearDown() override {
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  Env CliEnv() const {
    Env env = server_->ClientEnv();
    env["SDL_AUDIODRIVER"] = "pulseaudio";
    return env;
  }
  std::unique_ptr<Child> Cli(const std::vector<std::string>& files, const Env& env,
                             const std::string& tag) {
    std::vector<std::string> args{BinPath("lyrabox-cli"), "play"};
    args.insert(args.end(), files.begin(), files.end());
    return std::make_unique<Child>(args, env, dir_ + "/" + tag + ".out", dir_ + "/" + tag + ".err");
  }
  std::string Err(const std::string& tag) const { return ReadText(dir_ + "/" + tag + ".err"); }
  // For an engine made in the test's own process: the client environment, set here.
  Env UseCliEnvInProcess() const {
    const Env env = CliEnv();
    for (const auto& [k, v] : env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    return env;
  }

  std::string dir_;
  std::unique_ptr<PulseServer> server_;
};

// Every frame of each file reaches the server, in order, bit-identical, the tail
// included, with nothing between (a dropout would insert silence).
TEST_F(PulseTest, EveryFrameOfEachFileIsRenderedTailIncluded) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  struct Case {
    const char* fixture;
    int format;
  };
  for (const Case& c : {Case{"snd_noise.wav", 3}, Case{"snd_noise.mp3", 1}, Case{"snd_noise.flac", 5}}) {
    SCOPED_TRACE(c.fixture);
    const auto expected = DecodeAll(FixturePath(c.fixture), c.format);
    ASSERT_GT(expected.size(), 40000u);
    MonitorRecorder rec(server_->ClientEnv(), dir_ + "/rec.raw");
    ASSERT_TRUE(rec.WaitRecording());
    auto cli = Cli({FixturePath(c.fixture)}, CliEnv(), "play");
    ASSERT_EQ(0, cli->WaitExit(30000)) << Err("play");
    // What was rendered just before the exit reaches the recorder a moment later.
    const size_t after = rec.FileSize() + 4 * 44100 / 5;
    ASSERT_TRUE(WaitFor([&] { return rec.FileSize() >= after; }, 10000));
    const auto played = rec.Stop();

    // Aligned on the file's first 32 frames (noise: they occur once).
    const auto at = std::search(played.begin(), played.end(), expected.begin(), expected.begin() + 32);
    ASSERT_NE(at, played.end()) << "the start never reached the server (" << played.size()
                                << " frames recorded, first sound at " << FirstSound(played) << ")";
    const size_t start = static_cast<size_t>(at - played.begin());
    EXPECT_EQ(FirstSound(played), start) << "sound before the file";
    const size_t n = std::min(expected.size(), played.size() - start);
    const auto diff = std::mismatch(expected.begin(), expected.begin() + static_cast<long>(n),
                                    played.begin() + static_cast<long>(start));
    const size_t same = static_cast<size_t>(diff.first - expected.begin());
    EXPECT_EQ(same, expected.size()) << "frames equal from the start, of " << expected.size()
                                     << " (" << n << " recorded)";
    if (n == expected.size()) {
      EXPECT_EQ(FirstSound(played, start + n), played.size()) << "sound after the end of the file";
    }
  }
}

// A server that dies while playing ends the playback as a wave-output failure, and
// with no server at all the words say what the sound system said.
TEST_F(PulseTest, ServerKilledWhilePlayingIsAWaveOutputFailure) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  auto cli = Cli({FixturePath("snd_long.wav")}, CliEnv(), "killed");
  // Playing: the position line after the first second.
  ASSERT_TRUE(WaitFor([&] { return ReadText(dir_ + "/killed.out").find("0:00:01") != std::string::npos; },
                      20000))
      << Err("killed");
  server_->Stop();
  // It looks for a server again for a few seconds first.
  const int code = cli->WaitExit(15000);
  EXPECT_NE(code, -1) << "still playing into nothing";
  EXPECT_NE(code, 0);
  EXPECT_NE(Err("killed").find("Wave output error."), std::string::npos) << Err("killed");

  auto none = Cli({FixturePath("snd_noise.wav")}, CliEnv(), "none");
  EXPECT_EQ(1, none->WaitExit(10000));
  const std::string err = Err("none");
  EXPECT_NE(err.find("Wave output error. ("), std::string::npos) << err;
  EXPECT_EQ(CountOf(err, "\n"), 1u) << err;
}

// The player started before the sound server plays once the server is up: each pass
// looks for the sound system anew, and the trouble is reported once, not per retry.
TEST_F(PulseTest, PlayerStartedBeforeTheServerPlaysOnceItIsUp) {
  std::filesystem::create_directories(dir_ + "/run");
  Env env = server_->ClientEnv();
  env["SDL_AUDIODRIVER"] = "";  // SDL's own choice of driver
  env["QT_QPA_PLATFORM"] = "offscreen";
  env["XDG_STATE_HOME"] = dir_ + "/state";
  Child player({BinPath("lyrabox"), "--no-box", FixturePath("snd_long.wav")}, env, "/dev/null",
               dir_ + "/player.err");
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(WaitFor([&] { return ReadText(dir_ + "/player.err").find("sound output:") != std::string::npos; },
                      20000))
      << "the failed open is reported";
  // Several passes fail meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(server_->Start()) << server_->Log();
  MonitorRecorder rec(server_->ClientEnv(), dir_ + "/late.raw");
  ASSERT_TRUE(rec.WaitRecording());
  const bool heard = WaitFor(
      [&] {
        const auto frames = AsFrames(ReadFileBytes(dir_ + "/late.raw"));
        return FirstSound(frames) < frames.size();
      },
      20000);
  rec.Stop();
  EXPECT_TRUE(heard) << ReadText(dir_ + "/player.err");
  player.Kill(SIGTERM);
  EXPECT_NE(-1, player.WaitExit(10000));
  const std::string err = ReadText(dir_ + "/player.err");
  EXPECT_LE(CountOf(err, "sound output:"), 2u) << err;
  EXPECT_EQ(CountOf(err, "ALSA lib"), 0u) << err;
}

// What `pactl list sink-inputs` says now.
std::string SinkInputs(const Env& env, const std::string& dir) {
  Child pactl({"pactl", "list", "sink-inputs"}, env, dir + "/inputs.txt", "/dev/null");
  pactl.WaitExit(5000);
  return ReadText(dir + "/inputs.txt");
}

// The stream is named for the program, and a pause takes it off the server (which
// then has nothing to mix), a resume brings it back.
TEST_F(PulseTest, StreamIsNamedAndPauseTakesItOffTheServer) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  const Env env = UseCliEnvInProcess();
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->LoadFile(FixturePath("snd_long.wav").c_str(), 3));
  ASSERT_EQ(1, engine->StartPlayback()) << WaveOutProblem();
  std::string inputs;
  ASSERT_TRUE(WaitFor([&] { return (inputs = SinkInputs(env, dir_)).find("Sink Input #") != std::string::npos; },
                      10000));
  EXPECT_NE(inputs.find("media.name = \"Lyrabox\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("application.name = \"Lyrabox\""), std::string::npos) << inputs;

  ASSERT_EQ(1, engine->PausePlayback());
  EXPECT_TRUE(WaitFor([&] { return SinkInputs(env, dir_).find("Sink Input #") == std::string::npos; },
                      10000))
      << "a paused stream stays on the server";
  PlayPosition before{}, after{};
  engine->QueryPosition(&before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine->QueryPosition(&after);
  EXPECT_EQ(before.samples, after.samples) << "the position holds while paused";

  ASSERT_EQ(1, engine->ResumePlayback()) << WaveOutProblem();
  EXPECT_TRUE(WaitFor([&] { return SinkInputs(env, dir_).find("Sink Input #") != std::string::npos; },
                      10000));
  EXPECT_TRUE(WaitFor([&] {
    PlayPosition p{};
    engine->QueryPosition(&p);
    return p.samples > after.samples;
  }, 10000)) << "it plays on";
  EXPECT_EQ(1, engine->StopPlayback());
  engine.reset();
  EXPECT_TRUE(WaitForWaveOutIdle(5000));
}


// A 16-bit stereo WAVE of noise (no frame is silent), made here for the rate a case needs.
std::vector<uint32_t> WriteNoiseWave(const std::string& path, uint32_t rate, uint32_t frames,
                                     uint32_t seed) {
  std::vector<uint32_t> v(frames);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t& f : v) {
    do {
      x = x * 1664525u + 1013904223u;
      // About a quarter of full scale in each channel.
      const uint16_t l = static_cast<uint16_t>(static_cast<int16_t>((x >> 16) % 16384) - 8192);
      x = x * 1664525u + 1013904223u;
      const uint16_t r = static_cast<uint16_t>(static_cast<int16_t>((x >> 16) % 16384) - 8192);
      f = l | (uint32_t{r} << 16);
    } while (f == 0);
  }
  EXPECT_TRUE(WriteFileBytes(path, StereoWave16(rate, v)));
  return v;
}

// The silent runs of at least minFrames between the first and the last sound: where
// each starts (counted from the first sound) and how long it is.
std::vector<std::pair<size_t, size_t>> SilentRuns(const std::vector<uint32_t>& v, size_t minFrames) {
  std::vector<std::pair<size_t, size_t>> runs;
  const size_t first = FirstSound(v);
  size_t last = v.size();
  while (last > first && v[last - 1] == 0) --last;
  for (size_t i = first; i < last;) {
    if (v[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < last && v[j] == 0) ++j;
    if (j - i >= minFrames) runs.emplace_back(i - first, j - i);
    i = j;
  }
  return runs;
}

std::vector<uint32_t> WithoutSilence(const std::vector<uint32_t>& v) {
  std::vector<uint32_t> out;
  for (uint32_t f : v)
    if (f != 0) out.push_back(f);
  return out;
}

// The sizes a complete 16-bit stereo WAVE file states for itself match the file.
void ExpectCompleteWave(const std::string& path, uint32_t rate) {
  const auto b = ReadFileBytes(path);
  ASSERT_GE(b.size(), 44u) << path;
  auto at = [&](size_t i) {
    return static_cast<uint32_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t{b[i + 3]} << 24));
  };
  EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
  EXPECT_EQ(at(4), b.size() - 8) << "RIFF size";
  EXPECT_EQ(at(24), rate);
  EXPECT_EQ(at(40), b.size() - 44) << "data size";
  EXPECT_GT(b.size(), 44u + 4 * 4410) << "what was taken (more than 0.1 s) is kept";
}

// Ctrl-C and SIGTERM end play and record at once, with the shells' exit codes; the
// record stopped so is a complete file of what it took.
TEST_F(PulseTest, InterruptAndTerminateStopPlayAndRecord) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto play = Cli({FixturePath("snd_long.wav")}, CliEnv(), "sigplay");
    ASSERT_TRUE(WaitFor([&] { return ReadText(dir_ + "/sigplay.out").find("0:00:01") != std::string::npos; },
                        20000))
        << Err("sigplay");
    play->Kill(sig);
    // Eight seconds of the file are left: an exit within two is the signal's.
    EXPECT_EQ(128 + sig, play->WaitExit(2000)) << Err("sigplay");

    const std::string out = dir_ + "/sig.wav";
    std::filesystem::remove(out);  // the last round's
    auto rec = std::make_unique<Child>(
        std::vector<std::string>{BinPath("lyrabox-cli"), "record", "-o", out, "--seconds", "8"}, CliEnv(),
        dir_ + "/sigrec.out", dir_ + "/sigrec.err");
    // Recording: the file being written (under a temporary name beside the target until
    // it is complete) has grown past its header.
    auto growing = [&] {
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        if (e.path().filename().string().rfind(".sig.wav.", 0) == 0 &&
            std::filesystem::file_size(e.path()) > 44 + 4 * 44100 / 2)
          return true;
      return false;
    };
    ASSERT_TRUE(WaitFor(growing, 20000)) << ReadText(dir_ + "/sigrec.err");
    EXPECT_FALSE(std::filesystem::exists(out)) << "the target appears only when complete";
    rec->Kill(sig);
    EXPECT_EQ(128 + sig, rec->WaitExit(2000)) << ReadText(dir_ + "/sigrec.err");
    ExpectCompleteWave(out, 44100);
  }
}

// A recording started while another client plays (the monitor busy at its own rate)
// holds exactly what was played, in one unbroken run; a capture that cannot deliver
// fails with its text and leaves no file, never an empty success.
TEST_F(PulseTest, RecordWhileAnotherClientPlaysGetsExactlyWhatPlays) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  const std::string played = dir_ + "/noise8.wav", out = dir_ + "/rec.wav";
  const auto noise = WriteNoiseWave(played, 44100, 8 * 44100, 7);
  Child paplay({"paplay", "--device=lyra_null", played}, server_->ClientEnv(), "/dev/null", dir_ + "/paplay.err");
  ASSERT_TRUE(WaitFor([&] { return SinkInputs(server_->ClientEnv(), dir_).find("Sink Input #") != std::string::npos; },
                      10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into the file
  auto rec = std::make_unique<Child>(
      std::vector<std::string>{BinPath("lyrabox-cli"), "record", "-o", out, "--seconds", "3"}, CliEnv(),
      dir_ + "/rec.out", dir_ + "/rec.err");
  const int code = rec->WaitExit(30000);
  const std::string err = ReadText(dir_ + "/rec.err");
  ASSERT_NE(-1, code);
  if (code != 0) {
    EXPECT_NE(err.find("Recording failed"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out)) << "no file for a failed recording";
    GTEST_FAIL() << "the recording failed (it may, but not here: the server's own capture works): " << err;
  }
  const auto bytes = ReadFileBytes(out);
  ASSERT_EQ(44u + 4u * 3 * 44100, bytes.size()) << err;
  const auto recorded = AsFrames(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  const size_t first = FirstSound(recorded);
  ASSERT_LT(first + 64, recorded.size()) << "nothing was recorded";
  // Aligned on 32 frames of the noise; from there on, every frame recorded is the
  // played one (no splice, no dropped or doubled stretch) up to the recording's end.
  const auto at = std::search(noise.begin(), noise.end(), recorded.begin() + static_cast<long>(first),
                              recorded.begin() + static_cast<long>(first) + 32);
  ASSERT_NE(at, noise.end()) << "the recording is not what was played";
  const size_t lag = static_cast<size_t>(at - noise.begin());
  const size_t n = std::min(recorded.size() - first, noise.size() - lag);
  const auto diff = std::mismatch(recorded.begin() + static_cast<long>(first), recorded.begin() + static_cast<long>(first + n), at);
  EXPECT_EQ(static_cast<size_t>(diff.first - recorded.begin()), first + n)
      << "the recording leaves the played frames after " << (diff.first - recorded.begin() - static_cast<long>(first))
      << " of " << n;
  EXPECT_EQ(first, 0u) << "the source was playing all along: no leading silence";
}

// Pause and resume cycles lose nothing: what the server rendered, with the pauses'
// silences taken out, is the file, frame for frame.
TEST_F(PulseTest, PauseResumeCyclesAreBitExactOutsideThePauses) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  UseCliEnvInProcess();
  const std::string file = dir_ + "/noise4.wav";
  const auto noise = WriteNoiseWave(file, 44100, 4 * 44100, 3);
  MonitorRecorder rec(server_->ClientEnv(), dir_ + "/pause.raw");
  ASSERT_TRUE(rec.WaitRecording());
  {
    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    ASSERT_EQ(1, engine->LoadFile(file.c_str(), 3));
    ASSERT_EQ(1, engine->StartPlayback()) << WaveOutProblem();
    // A pause early on (still in the stream the start opened), one after the stream
    // was taken off the server, and one while resuming.
    for (int pauseMs : {150, 700, 400}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(450));
      ASSERT_EQ(1, engine->PausePlayback());
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      ASSERT_EQ(1, engine->ResumePlayback()) << WaveOutProblem();
    }
    ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 30000));
    EXPECT_STREQ("No error.", engine->LastErrorText());
  }
  EXPECT_TRUE(WaitForWaveOutIdle(5000));
  const size_t after = rec.FileSize() + 4 * 44100 / 5;
  ASSERT_TRUE(WaitFor([&] { return rec.FileSize() >= after; }, 10000));
  const auto played = rec.Stop();
  const auto heard = WithoutSilence(played);
  ASSERT_EQ(heard.size(), noise.size()) << "frames lost or added by the pauses";
  const auto diff = std::mismatch(noise.begin(), noise.end(), heard.begin());
  EXPECT_EQ(diff.first, noise.end()) << "differs from frame " << (diff.first - noise.begin());
  EXPECT_GE(SilentRuns(played, 4410).size(), 3u) << "the pauses were heard as pauses";
}

// A list of mixed rates plays every file: a44 then, after the device was opened anew at
// 48 kHz, b48 and c48 one after the other without a gap.
TEST_F(PulseTest, ListOfMixedRatesPlaysThroughGaplessWhereTheRatesAgree) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  const std::string a = dir_ + "/a44.wav", b = dir_ + "/b48.wav", c = dir_ + "/c48.wav";
  WriteNoiseWave(a, 44100, 44100, 1);
  WriteNoiseWave(b, 48000, 48000, 2);
  WriteNoiseWave(c, 48000, 48000, 3);
  MonitorRecorder rec(server_->ClientEnv(), dir_ + "/mixed.raw");
  ASSERT_TRUE(rec.WaitRecording());
  for (const bool gaplessFlag : {false, true}) {
    SCOPED_TRACE(gaplessFlag);
    std::vector<std::string> args{a, b, c};
    if (gaplessFlag) args.insert(args.begin(), "--gapless");  // still accepted
    auto cli = Cli(args, CliEnv(), "mixed");
    ASSERT_EQ(0, cli->WaitExit(30000)) << Err("mixed");
    const std::string out = ReadText(dir_ + "/mixed.out");
    for (const std::string& f : {a, b, c}) EXPECT_NE(out.find(f + "\n"), std::string::npos) << out;
  }
  const size_t after = rec.FileSize() + 4 * 44100 / 5;
  ASSERT_TRUE(WaitFor([&] { return rec.FileSize() >= after; }, 10000));
  const auto played = rec.Stop();
  // Each run: 1 s at 44.1 kHz, a silence at the rate change, 2 s resampled from 48 kHz;
  // then the second run. Silences of 10 ms or more are the two rate changes and the
  // pause between the runs: none between b and c.
  const auto runs = SilentRuns(played, 441);
  ASSERT_EQ(runs.size(), 3u) << "silences: " << runs.size();
  // How long a rate change is silent depends on the machine: reported, not judged.
  RecordProperty("rate_change_silence_ms", static_cast<int>(runs[0].second * 1000 / 44100));
  for (size_t i : {0u, 2u}) {
    SCOPED_TRACE(i);
    const size_t start = i == 0 ? 0 : runs[1].first + runs[1].second;
    EXPECT_NEAR(static_cast<double>(runs[i].first - start), 44100.0, 2.0) << "a44 ends at the rate change";
  }
  const size_t lastSound = played.size() - static_cast<size_t>(std::find_if(played.rbegin(), played.rend(), [](uint32_t f) { return f != 0; }) - played.rbegin());
  const size_t secondB = runs[2].first + runs[2].second + FirstSound(played);
  EXPECT_NEAR(static_cast<double>(lastSound - secondB), 2 * 44100.0, 44.0) << "b48 and c48 back to back";
}

// A sound server restarted under a playback: the engine finds it again and goes on
// from what had been heard, not from the start.
TEST_F(PulseTest, ServerRestartResumesAtThePosition) {
  ASSERT_TRUE(server_->Start()) << server_->Log();
  UseCliEnvInProcess();
  const std::string file = dir_ + "/noise10.wav";
  const auto noise = WriteNoiseWave(file, 44100, 10 * 44100, 5);
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->LoadFile(file.c_str(), 3));
  ASSERT_EQ(1, engine->StartPlayback()) << WaveOutProblem();
  ASSERT_TRUE(WaitFor([&] { return Position(engine.get()).samples >= 2 * 44100; }, 20000));
  server_->Stop();
  const uint32_t lost = Position(engine.get()).samples;
  ASSERT_TRUE(server_->Start()) << server_->Log();
  MonitorRecorder rec(server_->ClientEnv(), dir_ + "/restart.raw");
  ASSERT_TRUE(rec.WaitRecording());
  ASSERT_TRUE(WaitFor([&] { return Position(engine.get()).samples >= lost + 44100; }, 20000))
      << "it plays on (" << Position(engine.get()).samples << ", " << WaveOutProblem() << ")";
  EXPECT_EQ(1, Status(engine.get()).playing);
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 30000));
  EXPECT_STREQ("No error.", engine->LastErrorText());
  engine.reset();
  EXPECT_TRUE(WaitForWaveOutIdle(5000));
  const auto played = rec.Stop();
  const size_t first = FirstSound(played);
  ASSERT_LT(first + 32, played.size());
  const auto at = std::search(noise.begin(), noise.end(), played.begin() + static_cast<long>(first),
                              played.begin() + static_cast<long>(first) + 32);
  ASSERT_NE(at, noise.end()) << "the new server hears the file";
  const size_t from = static_cast<size_t>(at - noise.begin());
  // It goes on at (or a few buffers before) what was heard when the server went away,
  // and to the end without a break.
  EXPECT_GE(from + 44100 / 2, lost) << "went back to " << from;
  EXPECT_LE(from, lost + 44100 / 2) << "skipped to " << from;
  const auto heard = WithoutSilence(std::vector<uint32_t>(played.begin() + static_cast<long>(first), played.end()));
  ASSERT_GE(heard.size(), noise.size() - from);
  EXPECT_TRUE(std::equal(at, noise.end(), heard.begin())) << "the rest of the file, unbroken";
}

}  // namespace
}  // namespace lyra::test
