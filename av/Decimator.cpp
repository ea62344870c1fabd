#include "av/Decimator.h"

#include <cmath>

namespace lyra {

namespace {
int16_t Clip16(float v) {
  const long s = std::lrint(v * 32768.0f);
  return static_cast<int16_t>(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
}
}  // namespace

bool Decimator::Configure(uint32_t factor) {
  factor_ = factor < 1 ? 1 : factor;
  const uint32_t n = 2 * kHalfOutputs * factor_ + 1;
  try {
    taps_.assign(n, 0.0f);
    const double pi = 3.14159265358979323846;
    const double cut = 0.45 / factor_;  // of the input rate
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) - (n - 1) / 2.0;
      const double sinc = x == 0 ? 2 * cut : std::sin(2 * pi * cut * x) / (pi * x);
      const double w = 0.42 - 0.5 * std::cos(2 * pi * i / (n - 1)) + 0.08 * std::cos(4 * pi * i / (n - 1));
      taps_[i] = static_cast<float>(sinc * w);
      sum += sinc * w;
    }
    for (float& t : taps_) t = static_cast<float>(t / sum);
    history_.reserve(2 * (n - 1) + 2 * 8192);
  } catch (...) {
    return false;
  }
  Reset();
  return true;
}

void Decimator::Reset() {
  history_.assign(2 * (taps_.size() - 1), 0.0f);
  inputs_ = 0;
  dropLeft_ = kHalfOutputs;
}

bool Decimator::Push(const float* stereo, uint32_t count, std::vector<int16_t>& out) {
  const size_t n = taps_.size();
  try {
    history_.insert(history_.end(), stereo, stereo + 2 * static_cast<size_t>(count));
    // Frame j of history_ is input inputs_ - (n - 1) + j; an output falls on every input at
    // a multiple of the factor, over the n frames ending there.
    const uint64_t first = inputs_;
    const uint64_t last = inputs_ + count;  // exclusive
    uint64_t at = (first + factor_ - 1) / factor_ * factor_;
    for (; at < last; at += factor_) {
      const size_t end = static_cast<size_t>(at - first) + n;  // one past the frame of input `at`
      const float* h = history_.data() + 2 * (end - n);
      float l = 0, r = 0;
      for (size_t k = 0; k < n; ++k) {
        l += taps_[k] * h[2 * k];
        r += taps_[k] * h[2 * k + 1];
      }
      if (dropLeft_) {
        --dropLeft_;
        continue;
      }
      out.push_back(Clip16(l));
      out.push_back(Clip16(r));
    }
    inputs_ = last;
    history_.erase(history_.begin(), history_.end() - 2 * static_cast<long>(n - 1));
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace lyra
