#pragma once
// A playing engine in miniature for the command tests: a stream opens unless its name
// contains "missing", plays until it is stopped, and pauses and resumes. Counts the calls
// the user interface makes. Safe for the driver and the test thread at once.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/app/StubEngine.h"

namespace lyra::test {

class FakeEngine final : public StubEngine {
 public:
  static VOdor* Create() { return new FakeEngine; }

  int LoadFile(const char* name, int) override {
    std::lock_guard<std::mutex> l(m_);
    loads.push_back(name);
    playing_ = paused_ = 0;
    open_ = std::string(name).find("missing") == std::string::npos;
    return open_ ? 1 : 0;
  }
  int CloseStream() override {
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
    playing_ = paused_ = 0;
    return 1;
  }
  int StartPlayback() override {
    std::lock_guard<std::mutex> l(m_);
    if (!open_ || !startPlays) return 0;
    playing_ = 1;
    paused_ = 0;
    return 1;
  }
  int StopPlayback() override {
    std::lock_guard<std::mutex> l(m_);
    ++stops;
    playing_ = paused_ = 0;
    return 1;
  }
  int PausePlayback() override {
    std::lock_guard<std::mutex> l(m_);
    ++pauses;
    if (!playing_) return 0;
    playing_ = 0;
    paused_ = 1;
    return 1;
  }
  int ResumePlayback() override {
    std::lock_guard<std::mutex> l(m_);
    ++resumes;
    if (!paused_) return 0;
    paused_ = 0;
    playing_ = 1;
    return 1;
  }
  void QueryStatus(PlaybackStatus* s) override {
    if (!s) return;
    std::lock_guard<std::mutex> l(m_);
    *s = PlaybackStatus{};
    s->playing = playing_;
    s->paused = paused_;
  }
  void ReleaseEngine() override { delete this; }

  bool Playing() {
    std::lock_guard<std::mutex> l(m_);
    return playing_ != 0;
  }
  bool Paused() {
    std::lock_guard<std::mutex> l(m_);
    return paused_ != 0;
  }
  std::vector<std::string> Loads() {
    std::lock_guard<std::mutex> l(m_);
    return loads;
  }

  std::atomic<int> stops{0}, pauses{0}, resumes{0};
  std::atomic<bool> startPlays{true};

 private:
  std::mutex m_;
  std::vector<std::string> loads;
  bool open_ = false;
  int playing_ = 0, paused_ = 0;
};

}  // namespace lyra::test
