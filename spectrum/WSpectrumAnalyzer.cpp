/*
 * Turns a block of PCM frames into whole-decibel levels and phases per frequency bin through FFTW.
 * SetFormat allocates the buffers, creates one plan and fills the window with ones, so SetWindow
 * has to follow it when another shape is wanted. Analyze windows the samples and transforms each
 * channel; the getters then convert the stored coefficients on demand and can be called
 * repeatedly. The existence of buf_ marks the analyser as configured, and the calls that need
 * buffers return 0 or null without it.
 */
#include "spectrum/WSpectrumAnalyzer.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/FftPlanner.h"
#include "spectrum/SpectrumTables.h"

namespace lyra {

namespace {

// FFTW's planner is not thread-safe: the analysers share the process-wide planner lock
// with every other user of FFTW (the center-cut stage).
std::mutex& PlannerLock() { return FftPlannerLock(); }

// Sizes beyond this would ask for gigabytes per buffer; they are refused like any other
// invalid size.
constexpr uint32_t kMaxFftSize = 1u << 20;

// Memory from fftwf_malloc has to go back through fftwf_free, not delete.
struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using FftwPtr = std::unique_ptr<T, FftwFree>;

template <class T>
FftwPtr<T> FftwAlloc(size_t n) {
  return FftwPtr<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * n)));
}

}  // namespace

struct WSpectrumAnalyzer::Buffers {
  std::vector<float> window;
  std::vector<float> binFrequency;
  FftwPtr<float> left, right;                // N windowed samples per channel
  FftwPtr<fftwf_complex> leftOut, rightOut;  // binCount coefficients (C_k, -S_k)
  fftwf_plan plan = nullptr;

  // Destroying a plan touches planner state too, so it takes the same lock as creating one. The
  // body runs before the members are freed, so the plan goes before its arrays.
  ~Buffers() {
    if (plan) {
      std::lock_guard<std::mutex> g(PlannerLock());
      fftwf_destroy_plan(plan);
    }
  }
};

WSpectrumAnalyzer::WSpectrumAnalyzer() = default;
WSpectrumAnalyzer::~WSpectrumAnalyzer() = default;

// The pointer is valid until the next Reset or accepted SetFormat, which free the buffers.
const float* WSpectrumAnalyzer::Window() const { return buf_ ? buf_->window.data() : nullptr; }
const float* WSpectrumAnalyzer::BinFrequency() const {
  return buf_ ? buf_->binFrequency.data() : nullptr;
}

// windowType_ is kept on purpose: it records the last choice, although new buffers start out
// rectangular.
void WSpectrumAnalyzer::Reset() {
  buf_.reset();
  fftSize_ = 0;
  rootSize_ = 0.0f;
  binCount_ = 0;
  sampleRate_ = 0;
  channels_ = 0;
  bitsPerSample_ = 0;
}

int WSpectrumAnalyzer::SetFormat(uint32_t n, uint32_t rate, uint32_t channels, uint32_t bits) {
  // A power of two shares no bit with its predecessor: 1024 & 1023 is 0, while 1000 & 999 is 992.
  // The test also makes n even, which the real-valued last bin relies on.
  if (n < 2 || (n & (n - 1)) != 0 || n > kMaxFftSize) return 0;
  if (rate == 0 || (channels != 1 && channels != 2)) return 0;
  if (bits != 8 && bits != 16 && bits != 32) return 0;

  // Past this point the old configuration is gone, so a failure for want of memory or a plan
  // leaves the analyser unconfigured. The new buffers stay in b until complete, and an early
  // return frees them.
  Reset();
  auto b = std::unique_ptr<Buffers>(new (std::nothrow) Buffers);
  if (!b) return 0;
  // Real input gives a mirrored spectrum, so only bins 0 to n/2 are kept: 513 for n = 1024.
  const uint32_t bins = n / 2 + 1;
  try {
    b->window.assign(n, 1.0f);
    b->binFrequency.assign(bins, 0.0f);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  b->left = FftwAlloc<float>(n);
  b->right = FftwAlloc<float>(n);
  b->leftOut = FftwAlloc<fftwf_complex>(bins);
  b->rightOut = FftwAlloc<fftwf_complex>(bins);
  if (!b->left || !b->right || !b->leftOut || !b->rightOut) return 0;
  {
    std::lock_guard<std::mutex> g(PlannerLock());
    // ESTIMATE does not touch the arrays; the plan is reused for both channels through the
    // new-array execute (fftwf_malloc gives every array the same alignment).
    b->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), b->left.get(), b->leftOut.get(),
                                    FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  if (!b->plan) return 0;

  // Bin spacing in Hz: 44100 / 1024 is about 43.07, so bin 2 lies near 86.13 and bin 512 at 22050.
  const float f = static_cast<float>(rate) / static_cast<float>(n);
  b->binFrequency[0] = 0.0f;
  for (uint32_t k = 1; k < bins; ++k) {
    const float km1 = static_cast<float>(k - 1);
    const float prod = km1 * f;  // kept apart so no fused multiply-add changes the rounding
    b->binFrequency[k] = prod + f;
  }
  // Lets the getters run before the first Analyze, and keeps the right channel's levels at 0 when
  // the format has one channel.
  std::memset(b->leftOut.get(), 0, sizeof(fftwf_complex) * bins);
  std::memset(b->rightOut.get(), 0, sizeof(fftwf_complex) * bins);

  buf_ = std::move(b);
  fftSize_ = n;
  rootSize_ = static_cast<float>(std::sqrt(static_cast<double>(n)));
  binCount_ = bins;
  sampleRate_ = rate;
  channels_ = channels;
  bitsPerSample_ = bits;
  return 1;
}

int WSpectrumAnalyzer::SetWindow(uint32_t type) {
  if (!buf_) return 0;
  // An id without a formula is stored as well and gives a rectangular window.
  windowType_ = type;
  const uint32_t n = fftSize_;
  for (uint32_t i = 0; i < n; ++i)
    buf_->window[i] = static_cast<float>(WindowCoefficient(type, i, n));
  return 1;
}

int WSpectrumAnalyzer::Analyze(const void* frames, uint32_t count) {
  // The loops below read exactly n frames, so a short block is refused rather than padded.
  if (!buf_ || !frames || count != fftSize_) return 0;
  const uint32_t n = fftSize_;
  const float* w = buf_->window.data();
  float* l = buf_->left.get();
  float* r = buf_->right.get();
  if (channels_ == 2) {
    if (bitsPerSample_ == 16) {
      const auto* p = static_cast<const uint32_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = p[i];
        // Going through int16_t restores the sign: the word 0xFFFF0001 is left 1, right -1.
        // Samples are not scaled to a common range, so levels depend on the bit depth.
        l[i] = static_cast<float>(static_cast<int16_t>(v & 0xFFFFu)) * w[i];
        r[i] = static_cast<float>(static_cast<int16_t>(v >> 16)) * w[i];
      }
    } else if (bitsPerSample_ == 8) {
      const auto* p = static_cast<const int8_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(p[2 * i]) * w[i];
        r[i] = static_cast<float>(p[2 * i + 1]) * w[i];
      }
    } else {
      const auto* p = static_cast<const int32_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(p[2 * i]) * w[i];
        r[i] = static_cast<float>(p[2 * i + 1]) * w[i];
      }
    }
  } else {
    if (bitsPerSample_ == 16) {
      const auto* p = static_cast<const int16_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) l[i] = static_cast<float>(p[i]) * w[i];
    } else if (bitsPerSample_ == 8) {
      const auto* p = static_cast<const int8_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) l[i] = static_cast<float>(p[i]) * w[i];
    } else {
      const auto* p = static_cast<const int32_t*>(frames);
      for (uint32_t i = 0; i < n; ++i) l[i] = static_cast<float>(p[i]) * w[i];
    }
  }
  // The plan may overwrite its input, so left and right hold no usable samples afterwards; each
  // call refills what it transforms. Executing needs no planner lock.
  fftwf_execute_dft_r2c(buf_->plan, l, buf_->leftOut.get());
  if (channels_ == 2) fftwf_execute_dft_r2c(buf_->plan, r, buf_->rightOut.get());
  return 1;
}

namespace {

// Level is 20 log10(|X| / root + 1), cut to a whole number. The added 1 keeps the logarithm finite
// and the result at 0 or above. A constant 1000 with n = 1024 and a rectangular window gives
// 1024000 / 32 = 32000 in bin 0, hence 90.
void Amplitudes(const fftwf_complex* x, uint32_t bins, uint32_t root, int32_t* out) {
  const uint32_t last = bins - 1;
  const float rootF = static_cast<float>(root);
  for (uint32_t k = 0; k < bins; ++k) {
    const float c = x[k][0];
    const float s = -x[k][1];
    double q;
    // The first and last bins of an even-sized real transform have no sine part, so the cosine
    // part alone is the magnitude.
    if (k == 0 || k == last) {
      const float m = std::fabs(c);
      q = static_cast<double>(m / rootF);  // single-precision division at both ends
    } else {
      const float sq = c * c + s * s;
      const double m = std::sqrt(static_cast<double>(sq));
      q = m / static_cast<double>(root);
    }
    const float db = static_cast<float>(20.0 * std::log10(q + 1.0));
    out[k] = static_cast<int32_t>(db);
  }
}

void Phases(const fftwf_complex* x, uint32_t bins, int32_t* out) {
  const uint32_t last = bins - 1;
  for (uint32_t k = 0; k < bins; ++k) {
    if (k == 0 || k == last) {
      out[k] = 0;
      continue;
    }
    const float c = x[k][0];
    const float s = -x[k][1];
    // Avoids dividing by zero; the result is 90 whatever the sign of s, and also for a silent bin.
    if (c == 0.0f) {
      out[k] = 90;
      continue;
    }
    // atan of the quotient covers only -90 to 90 degrees, so opposite quadrants coincide: c = -1,
    // s = 2 and c = 1, s = -2 both give -63.
    out[k] = static_cast<int32_t>(std::atan(static_cast<double>(s / c)) * 57.29577951308232);
  }
}

}  // namespace

int WSpectrumAnalyzer::GetAmplitudes(int32_t* left, int32_t* right) const {
  if (!buf_) return 0;
  // The root is cut to a whole number: 2048 has 45.25 and divides by 45, while 1024 divides by
  // exactly 32.
  const uint32_t root = static_cast<uint32_t>(rootSize_);
  if (left) Amplitudes(buf_->leftOut.get(), binCount_, root, left);
  if (right) Amplitudes(buf_->rightOut.get(), binCount_, root, right);
  return 1;
}

int WSpectrumAnalyzer::GetPhases(int32_t* left, int32_t* right) const {
  if (!buf_) return 0;
  if (left) Phases(buf_->leftOut.get(), binCount_, left);
  if (right) Phases(buf_->rightOut.get(), binCount_, right);
  return 1;
}

uint32_t WSpectrumAnalyzer::GetBinFrequencies(int32_t* out) const {
  // A rate near 2^32 puts the top bins past what an int holds: those report the largest.
  constexpr float kBeyond = 2147483648.0f;
  if (out && buf_)
    for (uint32_t k = 0; k < binCount_; ++k) {
      const float f = buf_->binFrequency[k];
      // Converting a float beyond the int range is undefined in C++, hence the test before the
      // cast.
      out[k] = f < kBeyond ? static_cast<int32_t>(f) : INT32_MAX;
    }
  return binCount_;
}

}  // namespace lyra
