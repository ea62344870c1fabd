#pragma once
// Stand-ins for the kernel's critical section and event objects.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lyra {

// Re-entrant lock: the owning thread may enter again; each Enter needs a Leave.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Leave() { m_.unlock(); }
  // For std::lock_guard / std::unique_lock.
  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex m_;
};

// Signalled/unsignalled event. A manual-reset event stays signalled until Reset;
// an auto-reset event releases one waiter and turns unsignalled again.
class Event {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit Event(bool manualReset = false, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within timeoutMs (kInfinite waits forever).
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  const bool manual_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace lyra
