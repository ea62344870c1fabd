#pragma once
// Measuring the effect stages: signals, a stage run through to an output stage the way
// the engine drives the chain (50 ms blocks, then a flush), and level / frequency
// measurements.
#include <cmath>
#include <cstdint>
#include <vector>

#include "chain/WOutputProcessor.h"

namespace lyra::test {

constexpr double kTwoPi = 6.283185307179586;

// Interleaved stereo: left = a sin(2 pi f t), right = rightSign x the same.
inline std::vector<int16_t> Tone(double freq, double amplitude, uint32_t frames, uint32_t rate,
                                 double rightSign = 1.0) {
  std::vector<int16_t> v(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(kTwoPi * freq * i / rate);
    v[2 * size_t{i}] = static_cast<int16_t>(std::lround(s));
    v[2 * size_t{i} + 1] = static_cast<int16_t>(std::lround(rightSign * s));
  }
  return v;
}

struct RunResult {
  std::vector<int16_t> samples;  // interleaved stereo
  uint32_t firstStart = 0;       // startPosition of the first pull
  uint32_t lastEnd = 0;          // endPosition of the last pull
  bool monotonic = true;         // every pull started where the one before ended
};

// Pushes `in` through stage -> output in blocks of `block` frames, flushes, and pulls
// everything, as the engine does.
inline RunResult RunThrough(WAudioProcessor& stage, WOutputProcessor& output, const std::vector<int16_t>& in,
                            uint32_t block) {
  RunResult r;
  std::vector<int16_t> copy;
  std::vector<int16_t> dst(8192 * 2);
  bool first = true;
  auto pull = [&] {
    for (;;) {
      SampleBlock req{dst.data(), 8192, 0, 0, 0, 0, 0};
      const uint32_t n = output.PullData(&req);
      if (n == 0) return;
      if (first) r.firstStart = req.startPosition;
      else if (req.startPosition != r.lastEnd) r.monotonic = false;
      first = false;
      r.lastEnd = req.endPosition;
      r.samples.insert(r.samples.end(), dst.begin(), dst.begin() + 2 * n);
    }
  };
  const uint32_t frames = static_cast<uint32_t>(in.size() / 2);
  for (uint32_t at = 0; at < frames; at += block) {
    const uint32_t n = frames - at < block ? frames - at : block;
    copy.assign(in.begin() + 2 * at, in.begin() + 2 * (at + n));  // a stage may work in place
    SampleBlock b{copy.data(), n, at, at + n, 4, 0, 0};
    if (!stage.PushData(&b)) return r;
    pull();
  }
  stage.Flush(1);
  pull();
  return r;
}

// RMS of one channel (0 left, 1 right) over frames [from, to).
inline double Rms(const std::vector<int16_t>& v, int channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[2 * i + channel]) * v[2 * i + channel];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// Frequency of a steady tone on one channel over frames [from, to): rising zero
// crossings, interpolated between samples.
inline double ToneFrequency(const std::vector<int16_t>& v, int channel, size_t from, size_t to, uint32_t rate) {
  double firstT = -1, lastT = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    const double a = v[2 * (i - 1) + channel], b = v[2 * i + channel];
    if (a < 0 && b >= 0) {
      const double t = double(i - 1) + (-a) / (b - a);
      if (firstT < 0) firstT = t;
      lastT = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(rate) / (lastT - firstT) : 0;
}

}  // namespace lyra::test
