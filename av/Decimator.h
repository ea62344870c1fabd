#pragma once
// Integer-factor decimation of stereo float samples to 16-bit stereo: a windowed-sinc low
// pass (cut at 0.45 of the output rate, Blackman window, 2 x 16 x factor + 1 taps) evaluated
// at every factor-th input. For DSD, whose PCM form from libavcodec runs at 352.8 kHz and
// more. Causal: output k of a run is centred on input (k + kHalfOutputs) x factor, so a run
// drops its first kHalfOutputs outputs and is flushed with kHalfOutputs x factor zeros.
#include <cstdint>
#include <vector>

namespace lyra {

class Decimator {
 public:
  static constexpr uint32_t kHalfOutputs = 16;

  // False when memory ran out.
  bool Configure(uint32_t factor);
  void Reset();  // a new run: no history, the next input is at a multiple of the factor
  // count stereo frames (interleaved floats, full scale 1.0) in; the outputs of the run so
  // far appended to out (interleaved 16-bit stereo), the first kHalfOutputs left out.
  bool Push(const float* stereo, uint32_t count, std::vector<int16_t>& out);
  uint32_t Factor() const { return factor_; }

 private:
  uint32_t factor_ = 1;
  std::vector<float> taps_;
  std::vector<float> history_;  // the last taps - 1 frames, interleaved
  uint64_t inputs_ = 0;         // frames since the reset
  uint32_t dropLeft_ = 0;
};

}  // namespace lyra
