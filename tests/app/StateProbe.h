#pragma once
// What the state store's tests read of it beyond its public calls.
#include <mutex>

#include "app/PlayerState.h"

namespace lyra {

struct PlayerStateStoreProbe {
  // Saves that failed since the store was made.
  static int Failures(const PlayerStateStore& s) {
    std::lock_guard<std::mutex> l(s.lock_);
    return s.failures_;
  }
};

}  // namespace lyra
