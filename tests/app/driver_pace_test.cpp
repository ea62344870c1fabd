// The driver's pace on a list where items fail to open: a whole round without one open
// item is followed by a pause, a failed item among good ones is skipped at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/DriverWindow.h"
#include "app/PlaybackDriver.h"
#include "tests/app/FakeEngine.h"

namespace lyra::test {
namespace {

std::atomic<int> gEnginesMade{0};

// A FakeEngine whose streams end at once (it never starts playing), counting how many
// engines the driver makes.
VOdor* MakeCountedEngine() {
  ++gEnginesMade;
  auto* e = new FakeEngine;
  e->startPlays = false;
  return e;
}

// A window that logs what the driver does: "make" for each engine stored, "load:<item>"
// seen through the item read, "sleep:<ms>". With realTime its sleeps take their time;
// otherwise they return at once and the driver is ended after maxEngines engines.
class PaceWindow : public DriverWindow {
 public:
  PaceWindow(std::vector<std::u16string> items, bool realTime, int maxEngines)
      : items_(std::move(items)), realTime_(realTime), maxEngines_(maxEngines) {}

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> l(m_);
    return log_;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
  }

  int32_t ItemCount() override { return static_cast<int32_t>(items_.size()); }
  bool ItemText(int32_t index, std::u16string& text) override {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
    text = items_[static_cast<size_t>(index)];
    Add("item:" + std::string(text.begin(), text.end()));
    return true;
  }
  void SetTitle(const std::u16string&) override {}
  void ModifyTray(const TrayIconData&) override {}
  RasterWindow* SpectrumWindow() override { return nullptr; }
  bool Sleep(uint32_t ms) override {
    Add("sleep:" + std::to_string(ms));
    std::unique_lock<std::mutex> l(m_);
    if (realTime_) cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
    return !stop_;
  }
  bool StopRequested() override {
    std::lock_guard<std::mutex> l(m_);
    return stop_;
  }
  void StoreEngine(VOdor* engine) override {
    if (!engine) return;
    Add("make");
    if (!realTime_ && ++made_ >= maxEngines_) Stop();
  }
  int32_t TakeRequestedIndex() override { return -1; }
  void ResetRequestedIndex() override {}

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> l(m_);
    log_.push_back(s);
  }
  std::vector<std::u16string> items_;
  bool realTime_;
  int maxEngines_;
  int made_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  bool stop_ = false;
};

// The sleeps between consecutive item reads, as "a|sleep:300|b" strings.
std::vector<std::string> Steps(const std::vector<std::string>& log) {
  std::vector<std::string> steps;
  std::string cur;
  for (const std::string& e : log) {
    if (e.rfind("item:", 0) == 0) {
      if (!cur.empty()) steps.push_back(cur);
      cur = e.substr(5);
    } else if (e.rfind("sleep:", 0) == 0 && !cur.empty()) {
      cur += "|" + e;
    }
  }
  return steps;
}

TEST(DriverPace, AllFailingListPausesAfterEachRoundAndGoodItemsSkipBadOnesAtOnce) {
  struct Case {
    std::vector<std::u16string> items;
    // Each item read with the sleeps after it, for the first reads.
    std::vector<std::string> steps;
  } cases[] = {
      {{u"missing-a", u"missing-b", u"missing-c"},
       {"missing-a", "missing-b", "missing-c|sleep:300", "missing-a", "missing-b",
        "missing-c|sleep:300"}},
      {{u"missing-only"}, {"missing-only|sleep:300", "missing-only|sleep:300"}},
      // The failed item is skipped with no pause; the good ones take the usual poll.
      {{u"good-1", u"missing-x", u"good-2"},
       {"good-1|sleep:300", "missing-x", "good-2|sleep:300", "good-1|sleep:300", "missing-x",
        "good-2|sleep:300"}},
  };
  for (const Case& c : cases) {
    PaceWindow window(c.items, false, 12);
    PlaybackDriver(&window, MakeCountedEngine);
    std::vector<std::string> steps = Steps(window.Log());
    ASSERT_GE(steps.size(), c.steps.size());
    steps.resize(c.steps.size());
    EXPECT_EQ(steps, c.steps);
  }
}

// In real time: a list of missing files makes at most about one round per 300 ms.
TEST(DriverPace, AllFailingListMakesAFewEnginesASecond) {
  PaceWindow window({u"missing-1", u"missing-2"}, true, 0);
  gEnginesMade = 0;
  std::thread driver([&] { PlaybackDriver(&window, MakeCountedEngine); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  window.Stop();
  driver.join();
  // 2 engines a round, one round per 300 ms, plus the round under way.
  EXPECT_LE(gEnginesMade.load(), 2 * (1000 / 300 + 2));
  EXPECT_GE(gEnginesMade.load(), 2);
}

}  // namespace
}  // namespace lyra::test
