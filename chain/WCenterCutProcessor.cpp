#include "chain/WCenterCutProcessor.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "chain/ChainErrorTables.h"
#include "platform/FftPlanner.h"

namespace lyra {

namespace {

constexpr double kPi = 3.14159265358979323846;

int16_t Saturate16(float v) {
  // Rounds before clamping, so 32767.6 becomes 32768 and then 32767 instead of wrapping to a
  // negative sample.
  const long r = std::lrint(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

struct FftwFree {
  // Memory from fftwf_alloc_* must go back through fftwf_free, not delete[].
  void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwPtr = std::unique_ptr<T[], FftwFree>;

}  // namespace

// The overlap-add machinery for one frame size. Both channels go through one complex
// transform (left the real part, right the imaginary part): the spectra of the two are
// then in Z[k] and Z[n - k]. The per-bin work reads the mirrors Z[n - k] from split
// copies (binWr, binWi, half a frame each), so that it vectorises.
struct WCenterCutProcessor::Transform {
  uint32_t n = 0, hop = 0, firstBin = 0;
  FftwPtr<float> window;
  FftwPtr<fftwf_complex> time, freq;
  FftwPtr<float> binWr, binWi;
  FftwPtr<float> in[2], acc[2];
  fftwf_plan forward = nullptr, inverse = nullptr;
  uint32_t inFill = 0;  // samples in `in`, the first n - hop zeros at the start
  uint32_t skip = 0;    // output samples that stand for those leading zeros
  uint32_t held = 0;    // real frames inside, not yet emitted

  ~Transform() {
    // FFTW allows concurrent execution of plans but not concurrent planning or destruction, hence
    // the process-wide lock.
    std::lock_guard<std::mutex> g(FftPlannerLock());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
  }
  void Reset() {
    for (int c = 0; c < 2; ++c) {
      std::memset(in[c].get(), 0, sizeof(float) * n);
      std::memset(acc[c].get(), 0, sizeof(float) * n);
    }
    // With n = 4096 the buffer starts with 3072 zeros, so the first frame runs after 1024 real
    // samples and even the first real sample is covered by four windows. The same 3072 samples are
    // then skipped on output.
    inFill = n - hop;
    skip = n - hop;
    held = 0;
  }
};

WCenterCutProcessor::WCenterCutProcessor() = default;
WCenterCutProcessor::~WCenterCutProcessor() = default;

std::unique_ptr<WCenterCutProcessor::Transform> WCenterCutProcessor::MakeTransform(uint32_t rate) {
  std::unique_ptr<Transform> t(new (std::nothrow) Transform);
  if (!t) return nullptr;
  const uint32_t n = FrameSize(rate);
  t->n = n;
  t->hop = n / 4;
  t->firstBin = static_cast<uint32_t>(std::ceil(kCrossoverHz * n / rate));
  t->window.reset(fftwf_alloc_real(n));
  t->time.reset(fftwf_alloc_complex(n));
  t->freq.reset(fftwf_alloc_complex(n));
  for (auto* bins : {&t->binWr, &t->binWi}) {
    bins->reset(fftwf_alloc_real(n / 2));
    if (!*bins) return nullptr;
  }
  for (int c = 0; c < 2; ++c) {
    t->in[c].reset(fftwf_alloc_real(n));
    t->acc[c].reset(fftwf_alloc_real(n));
    if (!t->in[c] || !t->acc[c]) return nullptr;
  }
  if (!t->window || !t->time || !t->freq) return nullptr;
  // Periodic square-root Hann: analysis x synthesis is a Hann window, whose copies a
  // quarter frame apart add up to 2.
  for (uint32_t i = 0; i < n; ++i)
    t->window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * i / n)));
  {
    std::lock_guard<std::mutex> g(FftPlannerLock());
    t->forward = fftwf_plan_dft_1d(static_cast<int>(n), t->time.get(), t->freq.get(), FFTW_FORWARD, FFTW_ESTIMATE);
    t->inverse = fftwf_plan_dft_1d(static_cast<int>(n), t->freq.get(), t->time.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  if (!t->forward || !t->inverse) return nullptr;
  t->Reset();
  return t;
}

// Leaves enabled out on purpose of its callers: PushData must still recognise a switched-off stage
// whose transform holds audio.
bool WCenterCutProcessor::ActiveLocked() const { return t_ && channels == 2 && bitsPerSample == 16; }

uint32_t WCenterCutProcessor::Latency() const {
  std::lock_guard guard(lock_);
  return t_ ? t_->n - t_->hop : 0;
}

namespace {

// One bin and its mirror: Z = Z[k], W = Z[n - k] of the transform of L + iR, so that
// L = (Z + conj W) / 2 and R = (Z - conj W) / 2i. The stage's L' = a L + b C and
// R' = a R + b C, with the centre C = g (L + R) / 2 and g = max(0, 2 Re(L conj R) /
// (|L|^2 + |R|^2)), go back as Z' = L' + iR' = a Z + b (1 + i) C and W' = conj L' +
// i conj R' = a W + b (1 + i) conj C. In Z and W: |L|^2 + |R|^2 = (|Z|^2 + |W|^2) / 2,
// Re(L conj R) = Im(Z W) / 2, (L + R) / 2 = (Z + conj W - i (Z - conj W)) / 4.
struct BinPair {
  float zr, zi, wr, wi;
};
inline BinPair CutBin(float zr, float zi, float wr, float wi, float a, float b) {
  const float power = zr * zr + zi * zi + wr * wr + wi * wi;
  // g without a compare (a compare in the loop keeps it scalar): the tiny term changes
  // no power that matters and makes silence give 0, and (q + |q|) / 2 is max(0, q).
  const float q = 2.0f * (zr * wi + zi * wr) / (power + 1e-30f);
  const float g = 0.5f * (q + std::fabs(q));
  const float cr = 0.25f * g * (zr + wr + zi + wi), ci = 0.25f * g * (zi - wi + wr - zr);
  const float plus = b * (cr + ci), minus = b * (cr - ci);
  return {a * zr + minus, a * zi + plus, a * wr + plus, a * wi + minus};
}

// count bins in place (z: interleaved re, im) and their mirrors in split arrays, the
// mirrors in ascending order: bin j pairs with mirror count - 1 - j.
void CutBins(float* __restrict z, float* __restrict wr, float* __restrict wi, ptrdiff_t count, float a, float b) {
  for (ptrdiff_t j = 0; j < count; ++j) {
    const ptrdiff_t m = count - 1 - j;
    const BinPair p = CutBin(z[2 * j], z[2 * j + 1], wr[m], wi[m], a, b);
    z[2 * j] = p.zr;
    z[2 * j + 1] = p.zi;
    wr[m] = p.wr;
    wi[m] = p.wi;
  }
}

void Split(const fftwf_complex* __restrict z, float* __restrict re, float* __restrict im, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    re[i] = z[i][0];
    im[i] = z[i][1];
  }
}

void Join(const float* __restrict re, const float* __restrict im, fftwf_complex* __restrict z, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    z[i][0] = re[i];
    z[i][1] = im[i];
  }
}

// The transform's input: both channels windowed, as one complex signal.
void Windowed(const float* __restrict l, const float* __restrict r, const float* __restrict w,
              fftwf_complex* __restrict z, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    z[i][0] = l[i] * w[i];
    z[i][1] = r[i] * w[i];
  }
}

// Overlap-add of the inverse transform, windowed again and scaled.
void AddWindowed(const fftwf_complex* __restrict z, const float* __restrict w, float scale,
                 float* __restrict l, float* __restrict r, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    l[i] += z[i][0] * w[i] * scale;
    r[i] += z[i][1] * w[i] * scale;
  }
}

}  // namespace

void WCenterCutProcessor::ProcessFrameLocked() {
  Transform& t = *t_;
  const uint32_t n = t.n, half = n / 2;
  Windowed(t.in[0].get(), t.in[1].get(), t.window.get(), t.time.get(), n);
  fftwf_execute(t.forward);
  const float s = static_cast<float>(strength_.load(std::memory_order_relaxed) / 100.0);
  const bool removeCentre = mode_.load(std::memory_order_relaxed) == 0;
  // mode 0: L' = L - s C; otherwise L' = (1 - s) L + s C.
  const float a = removeCentre ? 1.0f : 1.0f - s;
  const float b = removeCentre ? -s : s;
  fftwf_complex* z = t.freq.get();
  if (t.firstBin < half) {
    // Bins [firstBin, half) in place, their mirrors (half, n - firstBin] out to split
    // arrays and back (a mirror read backwards from interleaved pairs keeps the loop
    // scalar).
    const uint32_t from = t.firstBin, count = half - from;
    float* wr = t.binWr.get();
    float* wi = t.binWi.get();
    Split(z + half + 1, wr, wi, count);
    CutBins(reinterpret_cast<float*>(z + from), wr, wi, count, a, b);
    Join(wr, wi, z + half + 1, count);
  }
  if (t.firstBin <= half) {  // the middle bin is its own mirror
    const BinPair p = CutBin(z[half][0], z[half][1], z[half][0], z[half][1], a, b);
    z[half][0] = p.zr;
    z[half][1] = p.zi;
  }
  fftwf_execute(t.inverse);
  const float scale = 1.0f / (2.0f * static_cast<float>(n));  // unnormalised inverse, window sum 2
  AddWindowed(t.time.get(), t.window.get(), scale, t.acc[0].get(), t.acc[1].get(), n);
  // Output samples standing for the leading zeros are skipped; zeros fed behind the end
  // (a drain) give none.
  const uint32_t from = std::min(t.skip, t.hop);
  const uint32_t count = std::min(t.hop - from, t.held);
  t.skip -= from;
  t.held -= count;
  const size_t at = out_.size();
  out_.resize(at + 2 * size_t{count});  // within what the caller reserved
  int16_t* o = out_.data() + at;
  const float* l = t.acc[0].get() + from;
  const float* r = t.acc[1].get() + from;
  for (uint32_t i = 0; i < count; ++i) {
    o[2 * i] = Saturate16(l[i]);
    o[2 * i + 1] = Saturate16(r[i]);
  }
  for (int c = 0; c < 2; ++c) {
    std::memmove(t.acc[c].get(), t.acc[c].get() + t.hop, sizeof(float) * (n - t.hop));
    std::memset(t.acc[c].get() + (n - t.hop), 0, sizeof(float) * t.hop);
    std::memmove(t.in[c].get(), t.in[c].get() + t.hop, sizeof(float) * (n - t.hop));
  }
  t.inFill = n - t.hop;
}

// frames null: feeds `count` zero frames that stand for nothing (a drain).
void WCenterCutProcessor::FeedLocked(const int16_t* frames, uint32_t count) {
  Transform& t = *t_;
  for (uint32_t f = 0; f < count;) {
    const uint32_t k = std::min(count - f, t.n - t.inFill);
    float* l = t.in[0].get() + t.inFill;
    float* r = t.in[1].get() + t.inFill;
    if (frames) {
      const int16_t* p = frames + 2 * size_t{f};
      for (uint32_t j = 0; j < k; ++j) {
        l[j] = p[2 * j];
        r[j] = p[2 * j + 1];
      }
      t.held += k;
    } else {
      std::fill(l, l + k, 0.0f);
      std::fill(r, r + k, 0.0f);
    }
    t.inFill += k;
    f += k;
    if (t.inFill == t.n) ProcessFrameLocked();
  }
}

int WCenterCutProcessor::EmitLocked() {
  const uint32_t frames = static_cast<uint32_t>(out_.size() / 2);
  // Success without output is normal: a short block may not complete a frame.
  if (frames == 0) return 1;
  const PositionTrack::Span span = track_.Take(frames);
  // The block points into out_, which is cleared right after the call, so a receiver that keeps
  // the samples has to copy them.
  SampleBlock b{out_.data(), frames, span.startPosition, span.endPosition, 4, span.reserved, span.streamIndex};
  const int r = RouteBlock(&b, chain_texts::kCenterCutStoreFailed);
  out_.clear();
  return r;
}

int WCenterCutProcessor::DrainLocked() {
  // Feeding one hop of zeros completes exactly one frame, whatever the fill level, so the loop
  // below ends once held reaches 0. Room is reserved first so that the push_back calls cannot fail
  // midway.
  if (!t_ || t_->held == 0) return 1;
  try {
    out_.reserve(out_.size() + 2 * size_t{t_->held});
  } catch (...) {
    RecordError("%s", chain_texts::kCenterCutStoreFailed);
    return 0;
  }
  while (t_->held > 0) FeedLocked(nullptr, t_->hop);
  const int r = EmitLocked();
  // Restores the leading zeros and skip, so the next block starts like a new stream.
  t_->Reset();
  return r;
}

int WCenterCutProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  if (!block || !block->data || block->frames == 0 || !ActiveLocked() || block->frameBytes != 4) {
    // Switched off while holding audio: that audio goes first.
    if (ActiveLocked() && !enabled && t_->held && !DrainLocked()) return 0;
    return RouteBlock(block, chain_texts::kCenterCutStoreFailed);
  }
  if (!enabled) {
    if (t_->held && !DrainLocked()) return 0;
    return RouteBlock(block, chain_texts::kCenterCutStoreFailed);
  }
  try {
    // The input may complete a hop that was already partly filled, so the output can exceed the
    // block by up to one hop.
    out_.reserve(out_.size() + 2 * (size_t{block->frames} + t_->hop));
  } catch (...) {
    RecordError("%s", chain_texts::kCenterCutStoreFailed);
    return 0;
  }
  // The span is recorded before any sample is fed; if that fails, the block is refused whole.
  if (!track_.Push(block->startPosition, block->endPosition, block->frames, block->reserved,
                   block->streamIndex)) {
    RecordError("%s", chain_texts::kCenterCutStoreFailed);
    return 0;
  }
  FeedLocked(static_cast<const int16_t*>(block->data), block->frames);
  return EmitLocked();
}

int WCenterCutProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kCenterCutRate, chain_texts::kCenterCutChannels,
                                            chain_texts::kCenterCutBits};
  std::lock_guard guard(lock_);
  const uint32_t oldRate = this->sampleRate;
  // Passes forward as 0: the next stage is configured only after this one has its transform.
  if (!ConfigureChecked(kMessages, 0, sampleRate, channels, bitsPerSample)) return 0;
  track_.Clear();
  out_.clear();
  // A transform is made for one rate (its frame size and crossover bin): another rate
  // drops it, and an enabled stage makes the new one now.
  if (t_ && oldRate != sampleRate) t_.reset();
  if (enabled && !t_) {
    t_ = MakeTransform(sampleRate);
    if (!t_) {
      RecordError("%s", chain_texts::kCenterCutNoMemory);
      return 0;
    }
  } else if (t_) {
    t_->Reset();
  }
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WCenterCutProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  if (on && !t_ && sampleRate) t_ = MakeTransform(sampleRate);  // none: it passes audio on
  // Switching off keeps the transform and its audio; the next PushData or Flush emits it.
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WCenterCutProcessor::SetMode(int on, int mode, int strengthPercent) {
  if (strengthPercent < 0 || strengthPercent > 100) return 0;
  uint32_t rate;
  bool need;
  {
    std::lock_guard guard(lock_);
    rate = sampleRate;
    need = on && rate && (!t_ || t_->n != FrameSize(rate));
  }
  // Made outside the lock: the chain's thread does not wait on the planner.
  std::unique_ptr<Transform> made = need ? MakeTransform(rate) : nullptr;
  if (need && !made) return 0;
  // Declared before the guard, so the replaced transform is destroyed after lock_ is released.
  std::unique_ptr<Transform> old;
  std::lock_guard guard(lock_);
  // Installed only if the rate is still the one it was made for and no held audio would be lost
  // with the old transform.
  if (made && sampleRate == rate && (!t_ || t_->held == 0)) {
    old = std::move(t_);
    t_ = std::move(made);
  }
  mode_.store(mode, std::memory_order_relaxed);
  strength_.store(strengthPercent, std::memory_order_relaxed);
  enabled = on ? 1 : 0;
  return 1;
}

int WCenterCutProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  track_.Clear();
  out_.clear();
  if (t_) t_->Reset();
  return ForwardClear(forward);
}

int WCenterCutProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  // The tail must reach the next stage before the flush does; if it cannot be delivered, the flush
  // is not forwarded.
  if (!DrainLocked()) return 0;
  return ForwardFlush(forward);
}

}  // namespace lyra
