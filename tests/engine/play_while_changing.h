#pragma once
// The settings-while-playing race tests: the owner changes settings round after round
// while another thread polls QueryStatus, until the stream (on the manual device, its
// blocks completed automatically) plays out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_util.h"

namespace lyra::test {

// Runs change(round) on this thread until the engine stops, while a second thread folds
// every status it polls with fold (an int mask, which must come out non-zero); then the
// stream must play out and the device must have completed more than 10 blocks.
template <class Fold, class Change>
void PlayWhileChanging(DEv3u* engine, ManualWaveOutControl& control, Fold fold, Change change) {
  std::atomic<bool> done{false};
  std::thread ui([&] {
    int seen = 0;
    do {
      PlaybackStatus s;
      engine->QueryStatus(&s);
      seen |= fold(s);
      std::this_thread::yield();
    } while (!done.load());
    EXPECT_NE(seen, 0);
  });
  for (int round = 0; !Stopped(engine) && round < 100000; ++round) {
    change(round);
    std::this_thread::yield();
  }
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine); }, 60000));
  done = true;
  ui.join();
  control.StopAutoComplete();
  EXPECT_GT(control.CompletedCount(), 10u);
}

}  // namespace lyra::test
