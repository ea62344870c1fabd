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
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  const int code = cli->WaitExit(5000);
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
  const Env env = CliEnv();
  for (const auto& [k, v] : env) {
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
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

}  // namespace
}  // namespace lyra::test
