/*
 * Keeps the event as a flag under a mutex, with a condition variable to wake waiters.
 */
#include "platform/Sync.h"

namespace lyra {

void Event::Set() {
  {
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
  }
  if (manual_) cv_.notify_all(); else cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(m_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(m_);
  auto ready = [this] { return set_; };
  if (timeoutMs == kInfinite) {
    cv_.wait(lk, ready);
  } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  // Cleared under the lock that saw it set, so one Set releases one waiter.
  if (!manual_) set_ = false;
  return true;
}

}  // namespace lyra
