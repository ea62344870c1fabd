/*
 * Builds the mutex on first call, so even static initialisers can lock it.
 */
#include "platform/FftPlanner.h"

namespace lyra {

std::mutex& FftPlannerLock() {
  static std::mutex m;
  return m;
}

}  // namespace lyra
