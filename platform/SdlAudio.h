#pragma once
// SDL's audio init and device open/close are not thread-safe: every call into them, by the
// wave-out and the wave-in stand-ins alike, goes through this one process-wide lock. It is
// never held while a notice or captured data is delivered, and SDL's audio threads never
// take it.
#include <mutex>

namespace lyra {

std::mutex& SdlAudioMutex();

}  // namespace lyra
