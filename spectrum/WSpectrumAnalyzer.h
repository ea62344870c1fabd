#pragma once
// Windowed real FFT of N frames into whole-decibel amplitudes and phases per bin.
//
// Threads: no lock. The owner serialises every call (the graph's analyser runs under the
// engine's streamLock). Plan creation is serialised process-wide inside, because the FFT
// planner is not thread-safe.
#include <cstdint>
#include <memory>

namespace lyra {

class WSpectrumAnalyzer {
 public:
  WSpectrumAnalyzer();
  ~WSpectrumAnalyzer();
  WSpectrumAnalyzer(const WSpectrumAnalyzer&) = delete;
  WSpectrumAnalyzer& operator=(const WSpectrumAnalyzer&) = delete;

  // N a power of two >= 2, rate != 0, channels 1 or 2, bits 8, 16 or 32. 1/0; a refused
  // request leaves everything as it was. The window becomes rectangular (windowType kept).
  int SetFormat(uint32_t fftSize, uint32_t sampleRate, uint32_t channels, uint32_t bits);
  // 1, or 0 while unconfigured.
  int SetWindow(uint32_t type);
  // count must equal N. count frames in the configured format: 16-bit stereo is one word
  // per frame (left in the low half), 8-bit stereo two bytes, 32-bit stereo two words, one
  // channel one sample of the configured size.
  int Analyze(const void* frames, uint32_t count);
  int GetAmplitudes(int32_t* left, int32_t* right) const;
  int GetPhases(int32_t* left, int32_t* right) const;
  // binCount; whole frequencies (truncated) into out when it is not null.
  uint32_t GetBinFrequencies(int32_t* out) const;
  void Reset();

  uint32_t FftSize() const { return fftSize_; }
  uint32_t BinCount() const { return binCount_; }
  uint32_t WindowType() const { return windowType_; }
  uint32_t SampleRate() const { return sampleRate_; }
  float RootSize() const { return rootSize_; }
  const float* Window() const;
  const float* BinFrequency() const;

 private:
  struct Buffers;
  uint32_t fftSize_ = 0;
  float rootSize_ = 0.0f;
  uint32_t binCount_ = 0;
  uint32_t windowType_ = 1;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  uint32_t bitsPerSample_ = 0;
  std::unique_ptr<Buffers> buf_;  // window, binFrequency, left, right, FFT plan
};

}  // namespace lyra
