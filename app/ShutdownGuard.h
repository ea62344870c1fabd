#pragma once
// The two pieces that make the player always quit, without the window toolkit:
//
// TerminationSignals: SIGTERM and SIGINT are blocked for the whole process (make it
// before any thread starts, so every thread inherits the mask) and read on a thread of
// its own, which calls the handler for each. A user-interface thread that is busy or
// stuck therefore cannot swallow them.
//
// ShutdownGuard: the last resort. Once armed, a thread of its own ends the process with
// _exit(exitCode) if the orderly shutdown has not finished within the bound, after
// saying on stderr what it was still waiting for. The instance lock is an flock, which
// the kernel drops with the process's descriptors, so the next start is never blocked.
//
// Threads: every method may be called from any thread; the describer runs on the
// guard's thread and must only read atomics.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lyra {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();  // Stop
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the signals could not be taken over (they keep their default action).
  bool Ok() const { return signalFd_ >= 0; }
  // Starts the watching thread; onSignal runs on it, once per signal.
  void Start(std::function<void(int signal)> onSignal);
  // Ends the watching thread (signals that arrive later stay pending, unseen).
  void Stop();

 private:
  void Run();
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::function<void(int)> onSignal_;
  std::thread thread_;
};

class ShutdownGuard {
 public:
  static constexpr std::chrono::milliseconds kDefaultBound{3000};
  // What the shutdown waits for, read when the time has run out; when it gives nothing
  // the last stage set is said.
  using Describer = std::function<std::string()>;

  explicit ShutdownGuard(std::chrono::milliseconds bound = kDefaultBound, int exitCode = 1);
  ~ShutdownGuard();  // disarms; never exits
  ShutdownGuard(const ShutdownGuard&) = delete;
  ShutdownGuard& operator=(const ShutdownGuard&) = delete;

  void SetDescriber(Describer describe);
  // What the shutdown waits for now: a static text, as in "the window to close".
  void SetStage(const char* waitingFor);
  // Starts the clock; a later call keeps the first deadline.
  void Arm();
  // The orderly shutdown got through: nothing will be ended.
  void Disarm();

 private:
  void Run();

  const std::chrono::milliseconds bound_;
  const int exitCode_;
  std::mutex m_;
  std::condition_variable cv_;
  Describer describe_;
  const char* stage_ = "the shutdown";
  bool armed_ = false;
  bool quit_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace lyra
