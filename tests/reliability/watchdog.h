#pragma once
// A watchdog for tests that must not hang: while one is armed, a thread of its own
// aborts the test program with the case's name once the bound has passed. A hang then
// shows as a named failure instead of a CTest timeout with no clue.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace lyra::test {

class Watchdog {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Arm(const std::string& name, std::chrono::milliseconds bound) {
    std::lock_guard<std::mutex> g(m_);
    name_ = name;
    deadline_ = std::chrono::steady_clock::now() + bound;
    armed_ = true;
    cv_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> g(m_);
    armed_ = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(m_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(g);
        continue;
      }
      const auto deadline = deadline_;
      if (cv_.wait_until(g, deadline) == std::cv_status::timeout && armed_ && !quit_ &&
          deadline_ == deadline) {
        std::fprintf(stderr, "watchdog: case \"%s\" did not finish in time\n", name_.c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_{};
  bool armed_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

// Bounds are scaled up in the sanitizer trees, whose code runs several times slower.
inline int SlowFactor() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 5;
#else
  return 1;
#endif
#else
  return 1;
#endif
}

}  // namespace lyra::test
