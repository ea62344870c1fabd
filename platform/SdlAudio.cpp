/*
 * Gives every caller the same mutex, constructed on the first call.
 */
#include "platform/SdlAudio.h"

namespace lyra {

std::mutex& SdlAudioMutex() {
  static std::mutex m;
  return m;
}

}  // namespace lyra
