/*
 * Converts 16-bit frames to floats and passes them to SoundTouch's detector, which gathers them
 * until the tempo is asked for. Start must succeed first: without a detector Feed returns false
 * and BeatsPerMinute 0. Exceptions end here as those same values.
 */
#include "chain/BeatDetector.h"

#include <BPMDetect.h>

#include <cstring>

namespace lyra {

BeatDetector::BeatDetector() = default;
// Defined here because unique_ptr needs the complete BPMDetect to delete it.
BeatDetector::~BeatDetector() = default;

bool BeatDetector::Start(uint32_t sampleRate, uint32_t channels) {
  if (sampleRate == 0 || (channels != 1 && channels != 2)) return false;
  try {
    detect_ = std::make_unique<soundtouch::BPMDetect>(static_cast<int>(channels), static_cast<int>(sampleRate));
  } catch (...) {
    detect_.reset();
    return false;
  }
  channels_ = channels;
  return true;
}

bool BeatDetector::Feed(const int16_t* frames, uint32_t count) {
  if (!detect_ || !frames || count == 0) return detect_ != nullptr;
  const size_t n = size_t{count} * channels_;
  try {
    scratch_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      int16_t v;
      std::memcpy(&v, frames + i, 2);
      // Scales to -1 up to just under 1: 16384 becomes 0.5.
      scratch_[i] = v / 32768.0f;
    }
    detect_->inputSamples(scratch_.data(), static_cast<int>(count));
  } catch (...) {
    return false;
  }
  return true;
}

double BeatDetector::BeatsPerMinute() {
  if (!detect_) return 0;
  try {
    const float bpm = detect_->getBpm();
    return bpm > 0 ? bpm : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace lyra
