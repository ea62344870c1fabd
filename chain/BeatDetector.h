#pragma once
// Beats per minute of a stretch of 16-bit audio, by SoundTouch's autocorrelation
// detector. Feed frames in any amounts, then ask once.
//
// No lock: one thread uses an object.
#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class BPMDetect;
}

namespace lyra {

class BeatDetector {
 public:
  BeatDetector();
  ~BeatDetector();
  BeatDetector(const BeatDetector&) = delete;
  BeatDetector& operator=(const BeatDetector&) = delete;

  // Channels 1 or 2, rate nonzero. False when the detector cannot be made.
  bool Start(uint32_t sampleRate, uint32_t channels);
  // Interleaved 16-bit frames. False when out of memory.
  bool Feed(const int16_t* frames, uint32_t count);
  // The tempo found, 0 when none.
  double BeatsPerMinute();

 private:
  std::unique_ptr<soundtouch::BPMDetect> detect_;
  std::vector<float> scratch_;
  uint32_t channels_ = 0;
};

}  // namespace lyra
