#pragma once
// FFTW's planner keeps process-wide state and is not thread-safe: every plan creation and
// destruction in the process, whichever library makes it, holds this one lock.
#include <mutex>

namespace lyra {

std::mutex& FftPlannerLock();

}  // namespace lyra
