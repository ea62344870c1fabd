// A producer refills a ring of headers as the engine does while other threads
// pause, restart and reset the device: every buffer must come back exactly once,
// in submission order, with no race on the headers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WaveOut.h"
#include "common/WaveOutManual.h"

namespace lyra {
namespace {

using namespace std::chrono_literals;

// Four reusable buffers and a log of the order in which the device gives them back. Produce
// numbers each submission in the header's user field, Proc appends that number to done and wakes
// the waiters, and the tests then compare done with 0, 1, 2 and so on. The mutex guards done,
// which device callbacks fill while the test thread waits. A Ring has to outlive its device,
// because callbacks and queued headers point into it; the tests declare it first for that reason.
struct Ring {
  static constexpr size_t kBuffers = 4;
  static constexpr size_t kFrames = 64;

  std::mutex m;
  std::condition_variable cv;
  std::vector<uintptr_t> done;
  std::vector<uint8_t> bytes[kBuffers];
  WaveHeader headers[kBuffers];

  Ring() {
    for (size_t i = 0; i < kBuffers; ++i) {
      bytes[i].assign(kFrames * 4, 0);
      headers[i].data = bytes[i].data();
    }
  }

  // Takes the mutex, so nobody may hold it while calling a device operation that can return
  // buffers, such as Reset or Close. Open and close notices are dropped before h is touched.
  static void Proc(WaveOutDevice*, WaveOutMessage msg, void* self, WaveHeader* h) {
    if (msg != kWaveOutDone) return;
    auto* r = static_cast<Ring*>(self);
    std::lock_guard<std::mutex> g(r->m);
    r->done.push_back(h->user);
    r->cv.notify_all();
  }

  // Submits count buffers through the ring; each header is reused only after
  // its done flag is seen, as the engine's pump does.
  void Produce(WaveOutDevice& dev, size_t count) {
    for (size_t seq = 0; seq < count; ++seq) {
      WaveHeader& h = headers[seq % kBuffers];
      {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, 10s, [&] {
          // Zero means the header has not been used yet, which holds for the first four
          // submissions; after that only the done flag frees it. Submission 5 waits here for
          // submission 1, as both use headers[1].
          const uint32_t f = h.flags.load();
          return f == 0 || (f & kWaveOutHeaderDone);
        })) << "buffer " << seq << " never came back";
      }
      ASSERT_TRUE(dev.Unprepare(&h));
      std::fill(bytes[seq % kBuffers].begin(), bytes[seq % kBuffers].end(),
                static_cast<uint8_t>(seq));
      h.user = seq;
      h.bufferLength = kFrames * 4;
      // Clears the done flag left from the previous turn, so that it can't be taken for the return
      // of this submission.
      h.flags.store(0);
      ASSERT_TRUE(dev.Prepare(&h));
      ASSERT_TRUE(dev.Write(&h));
    }
  }

  bool WaitAllDone(size_t count) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, 10s, [&] { return done.size() >= count; });
  }
};

// The size is checked first, which keeps the indexing in range and catches lost or doubled
// buffers. A swap shows at its first wrong place: 0, 2, 1 fails at 1.
void ExpectInOrderOnce(const std::vector<uintptr_t>& done, size_t count) {
  ASSERT_EQ(done.size(), count);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(done[i], i) << "at " << i;
}

TEST(WaveOutConcurrency, SdlDeviceUnderPauseRestartAndReset) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto backend = CreateSdlWaveOutBackend();
  Ring ring;
  auto dev = backend->Open(-1, MakeStereo16Format(48000), &Ring::Proc, &ring);
  ASSERT_TRUE(dev);
  constexpr size_t kCount = 150;

  std::atomic<bool> stop{false};
  std::thread meddler([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 3 == 0) {
        dev->Pause();
        std::this_thread::sleep_for(1ms);
        dev->Restart();
      } else {
        dev->Reset();
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  // Steps both 16-bit halves of the volume together: 0, 0x00010001, 0x00020002.
  std::thread volume([&] {
    for (uint32_t v = 0; !stop.load(); v += 0x10001) {
      backend->SetVolume(-1, v);
      std::this_thread::sleep_for(1ms);
    }
  });
  // A failed assertion in Produce returns only from Produce, so both threads are still stopped and
  // joined below.
  ring.Produce(*dev, kCount);
  stop = true;
  meddler.join();
  volume.join();
  dev->Restart();
  // Waits before closing, so the last buffers come back from a running device and not from Close.
  ASSERT_TRUE(ring.WaitAllDone(kCount));
  dev->Close();
  std::lock_guard<std::mutex> g(ring.m);
  ExpectInOrderOnce(ring.done, kCount);
}

TEST(WaveOutConcurrency, ManualDeviceCompletedAndResetFromOtherThreads) {
  ManualWaveOutBackend backend;
  auto out = backend.Controller();
  Ring ring;
  auto dev = backend.Open(-1, MakeStereo16Format(44100), &Ring::Proc, &ring);
  ASSERT_TRUE(dev);
  constexpr size_t kCount = 2000;

  std::atomic<bool> stop{false};
  std::thread completer([&] {
    while (!stop.load())
      if (!out->CompleteNext()) std::this_thread::yield();
  });
  std::thread meddler([&] {
    // Every Pause is followed by a Restart before stop is looked at again, so the device is never
    // left paused when this thread ends.
    for (int i = 0; !stop.load(); ++i) {
      if (i % 4 == 0) dev->Reset();
      dev->Pause();
      std::this_thread::yield();
      dev->Restart();
    }
  });
  ring.Produce(*dev, kCount);
  stop = true;
  completer.join();
  meddler.join();
  dev->Close();  // returns whatever is still queued
  ASSERT_TRUE(ring.WaitAllDone(kCount));
  std::lock_guard<std::mutex> g(ring.m);
  ExpectInOrderOnce(ring.done, kCount);
  EXPECT_EQ(out->SubmittedCount(), kCount);
}

}  // namespace
}  // namespace lyra
