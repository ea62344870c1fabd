#pragma once
// Starting build/bin/lyrabox from a test: its own environment, stderr into a file, and
// waits with a deadline.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/fixtures.h"

extern char** environ;

namespace lyra::test {

// An env value of Player that removes the variable instead of setting it.
inline const std::string kUnset = "<unset>";

// The env of a Player run offscreen with its runtime and state folders in dir, playing
// through SDL's disk driver into the pipe dir/device.pipe (a PipeCapture drains it).
inline std::map<std::string, std::string> OffscreenPipeEnv(const std::string& dir) {
  return {{"XDG_RUNTIME_DIR", dir},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", dir + "/device.pipe"},
          {"XDG_STATE_HOME", dir + "/state"}};
}

class Player {
 public:
  // Starts lyrabox --no-box with args (a warning goes to stderr, never into a box that
  // waits for a click); env entries replace or add to the test's environment. Without an
  // XDG_STATE_HOME of the test's, the state goes beside errFile, never the user's.
  Player(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::string& errFile)
      : errFile_(errFile) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) all[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    all["XDG_STATE_HOME"] = errFile.substr(0, errFile.rfind('/') + 1) + "state";
    for (auto& [k, v] : env) {
      if (v == kUnset)
        all.erase(k);
      else
        all[k] = v;
    }
    std::vector<std::string> envStrings;
    for (auto& [k, v] : all) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string bin = BinPath("lyrabox");
    std::vector<std::string> argStrings{bin, "--no-box"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Not the test's own stdout: a player left behind must not hold the runner's pipe.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Player() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  bool Running() {
    if (exited_) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) Record(st);
    return !exited_;
  }
  // Exit code, or -1 when it did not exit normally within ms, or 128+signal if killed.
  int WaitExit(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }
  void Signal(int sig) {
    if (!exited_) kill(pid_, sig);
  }
  std::string Errors() const {
    std::ifstream in(errFile_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void Record(int st) {
    exited_ = true;
    code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  }
  std::string errFile_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// The pid holding an flock on path, from /proc/locks; 0 when none.
inline pid_t FlockHolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string n, kind, advisory, mode, dev;
    pid_t pid;
    if (!(in >> n >> kind)) continue;
    if (kind == "->") in >> kind;  // a waiter
    if (kind != "FLOCK" || !(in >> advisory >> mode >> pid >> dev)) continue;
    size_t colon = dev.rfind(':');
    if (colon != std::string::npos && std::stoull(dev.substr(colon + 1)) == st.st_ino) return pid;
  }
  return 0;
}

template <typename P>
bool WaitUntil(P pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lyra::test
