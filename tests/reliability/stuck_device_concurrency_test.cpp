// A sound system that does not return from opening a device (seen with SDL waiting on a
// session bus that never answers): no engine call may wait for it without bound. The
// start fails with the wave-output text, stop/pause/close/load answer at once without
// freeing what the stuck thread uses, and everything works again once the open returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine_test_util.h"
#include "common/WaveOutManual.h"
#include "reliability/watchdog.h"

using namespace lyra;
using namespace lyra::test;

namespace {

// Open waits at a gate until the test opens it, then opens the hand-driven device (or
// fails, as told).
class GateBackend final : public WaveOutBackend {
 public:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool failAfter = false;
    std::atomic<int> waiting{0};
    std::atomic<int> returned{0};
    void Release() {
      {
        std::lock_guard<std::mutex> l(m);
        open = true;
      }
      cv.notify_all();
    }
  };
  explicit GateBackend(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<ManualWaveOutControl> Controller() { return manual_.Controller(); }

  int DeviceCount() override { return manual_.DeviceCount(); }
  bool DescribeDevice(int index, WaveOutCaps* caps) override { return manual_.DescribeDevice(index, caps); }
  bool SetVolume(int index, uint32_t volume) override { return manual_.SetVolume(index, volume); }
  bool GetVolume(int index, uint32_t* volume) override { return manual_.GetVolume(index, volume); }
  std::unique_ptr<WaveOutDevice> Open(int index, const WaveFormat& format, WaveOutProc proc,
                                      void* instance) override {
    {
      ++gate_->waiting;
      std::unique_lock<std::mutex> l(gate_->m);
      gate_->cv.wait(l, [this] { return gate_->open; });
    }
    std::unique_ptr<WaveOutDevice> d =
        gate_->failAfter ? nullptr : manual_.Open(index, format, proc, instance);
    ++gate_->returned;
    return d;
  }

 private:
  std::shared_ptr<Gate> gate_;
  ManualWaveOutBackend manual_;
};

template <class F>
std::chrono::milliseconds Took(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

TEST(StuckDevice, ControlCallsReturnWhileTheOpenHangsAndRecoverAfterIt) {
  Watchdog watchdog;
  watchdog.Arm("stuck device", std::chrono::seconds(30 * SlowFactor()));
  auto gate = std::make_shared<GateBackend::Gate>();
  auto backend = std::make_unique<GateBackend>(gate);
  std::shared_ptr<ManualWaveOutControl> out = backend->Controller();
  out->StartAutoComplete();
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  engine->SetWaveOutBackend(std::move(backend));
  const std::string file = FixturePath("eng_partial_44k.wav");
  ASSERT_EQ(engine->LoadFile(file.c_str(), kFormatAuto), 1);

  EXPECT_EQ(engine->StartPlayback(), 0);
  EXPECT_STREQ(engine->LastErrorText(), "Wave output error.");
  EXPECT_EQ(gate->waiting.load(), 1);  // the thread is in the open still
  PlaybackStatus status{};
  engine->QueryStatus(&status);
  EXPECT_EQ(status.playing, 0);

  // Each answers at once (the bound was spent once, by the start) and frees nothing.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(engine->PausePlayback(), 0);
    EXPECT_EQ(engine->StopPlayback(), 0);
    EXPECT_EQ(engine->CloseStream(), 0);
    EXPECT_STREQ(engine->LastErrorText(), "Wave output error.");
    EXPECT_EQ(engine->LoadFile(file.c_str(), kFormatAuto), 0);
    EXPECT_EQ(engine->StartPlayback(), 0);
    StreamProperties p{};
    engine->QueryStreamProperties(&p);
    EXPECT_EQ(p.sampleRate, 44100u);  // the stream is still there
  }
  EXPECT_LT(Took([&] { engine->StopPlayback(); }).count(), 1000);

  // The sound system returns: the thread sees the stop and ends; all is usable again.
  gate->Release();
  ASSERT_TRUE(out->WaitForCloseCount(1, 10000));
  ASSERT_TRUE(WaitFor([&] { return engine->CloseStream() == 1; }, 10000));
  ASSERT_EQ(engine->LoadFile(file.c_str(), kFormatAuto), 1);
  ASSERT_EQ(engine->StartPlayback(), 1) << engine->LastErrorText();
  EXPECT_EQ(engine->StopPlayback(), 1);
  EXPECT_EQ(engine->CloseStream(), 1);
  watchdog.Disarm();
}

// Released while its thread is stuck, the engine is left to that thread (not freed
// under it) and ReleaseEngine returns; the thread ends on it later.
DEv3u* gLeftToItsThread = nullptr;  // keeps it reachable for the leak checker

TEST(StuckDevice, ReleaseWhileStuckReturnsAndTheThreadEndsLater) {
  Watchdog watchdog;
  watchdog.Arm("release while stuck", std::chrono::seconds(30 * SlowFactor()));
  auto gate = std::make_shared<GateBackend::Gate>();
  gate->failAfter = true;
  DEv3u* engine = static_cast<DEv3u*>(CreateEngine());
  ASSERT_TRUE(engine);
  engine->SetWaveOutBackend(std::make_unique<GateBackend>(gate));
  const std::string file = FixturePath("eng_partial_44k.wav");
  ASSERT_EQ(engine->LoadFile(file.c_str(), kFormatAuto), 1);
  EXPECT_EQ(engine->StartPlayback(), 0);
  gLeftToItsThread = engine;
  engine->ReleaseEngine();
  EXPECT_EQ(gate->returned.load(), 0);
  gate->Release();
  ASSERT_TRUE(WaitFor([&] { return gate->returned.load() == 1; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its last few steps
  watchdog.Disarm();
}

}  // namespace
