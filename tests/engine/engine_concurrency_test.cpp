// Two caller threads on one engine, as the player uses it: one loads, starts and closes
// short files while the other fires stop / pause / resume / status at random. Nothing
// may deadlock (a watchdog aborts the run), crash or leave a stream half closed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

// Aborts the process when the work does not end in time: a deadlock fails the test
// instead of hanging the suite.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lk(m_);
          if (!cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: engine calls did not finish, deadlock\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

void Hammer(DEv3u* engine, int milliseconds) {
  const std::string files[] = {FixturePath("eng_10ms_44k.wav"), FixturePath("eng_partial_44k.wav"),
                               FixturePath("eng_tone.mp3"), FixturePath("eng_short_48k.wav")};
  std::atomic<bool> stop{false};
  std::atomic<int> badStatus{0};
  std::thread ui([&] {
    std::mt19937 rng(12345);
    while (!stop.load()) {
      switch (rng() % 5) {
        case 0: engine->StopPlayback(); break;
        case 1: engine->PausePlayback(); break;
        case 2: engine->ResumePlayback(); break;
        case 3: {
          PlayPosition p;
          engine->QueryPosition(&p);
          break;
        }
        default: {
          PlaybackStatus s = Status(engine);
          if (s.playing && s.paused) badStatus.fetch_add(1);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
    }
  });
  std::mt19937 rng(777);
  int loaded = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    const std::string& f = files[rng() % 4];
    if (engine->LoadFile(f.c_str(), 1000)) {
      ++loaded;
      engine->StartPlayback();
      for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) {
        Status(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8));
      }
    }
    engine->CloseStream();
  }
  stop.store(true);
  ui.join();
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(0, badStatus.load());
  // Whatever happened, the engine is whole: no stream, and the next one plays.
  EXPECT_TRUE(Stopped(engine));
  ASSERT_EQ(1, engine->LoadFile(files[1].c_str(), 1000)) << engine->LastErrorText();
  ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
  EXPECT_EQ(1, engine->StopPlayback());
  EXPECT_EQ(1, engine->CloseStream());
}

TEST(EngineConcurrencyTest, LoaderAndUserInterfaceThreadsWithTheHandDrivenDevice) {
  Watchdog dog(120);
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  control->StartAutoComplete();
  Hammer(engine.get(), 1500);
  engine.reset();
  control->StopAutoComplete();
  EXPECT_FALSE(control->IsOpen());
}

TEST(EngineConcurrencyTest, LoaderAndUserInterfaceThreadsOnTheSoundDevice) {
  Watchdog dog(120);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  Hammer(engine.get(), 1500);
}

TEST(EngineConcurrencyTest, ReleaseWhilePlayingAndPausedFromAnotherThread) {
  Watchdog dog(60);
  for (int round = 0; round < 20; ++round) {
    std::shared_ptr<ManualWaveOutControl> control;
    EnginePtr engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
    ASSERT_EQ(1, engine->StartPlayback());
    std::thread ui([&] {
      for (int i = 0; i < 5; ++i) {
        control->CompleteNext();
        engine->PausePlayback();
        Status(engine.get());
        engine->ResumePlayback();
      }
    });
    ui.join();
    if (round % 2) engine->PausePlayback();
    engine.reset();
    EXPECT_FALSE(control->IsOpen());
  }
}

}  // namespace
}  // namespace lyra::test
