#pragma once
// Waiting for a condition that another thread makes true, with a deadline so that a
// broken test fails instead of hanging.
#include <chrono>
#include <thread>

namespace lyra::test {

// True as soon as pred() holds; false when it still does not after timeoutMs.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lyra::test
