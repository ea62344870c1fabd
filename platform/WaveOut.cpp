#include "platform/WaveOut.h"

namespace lyra {

bool IsSupportedWaveFormat(const WaveFormat& f) {
  // 768 kHz is the highest rate any consumer device offers; beyond that the
  // byte rate would also overflow 32 bits soon.
  return f.formatTag == kWaveFormatPcm && f.channels == 2 && f.bitsPerSample == 16 &&
         f.blockAlign == 4 && f.extraSize == 0 && f.samplesPerSec >= 1 &&
         f.samplesPerSec <= 768000 && f.avgBytesPerSec == f.samplesPerSec * 4;
}

WaveFormat MakeStereo16Format(uint32_t rate) {
  WaveFormat f;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = rate * 4;
  return f;
}

std::unique_ptr<WaveOutBackend> CreateDefaultWaveOutBackend() { return CreateSdlWaveOutBackend(); }

}  // namespace lyra
