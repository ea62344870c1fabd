/*
 * Gathers 16-bit stereo into overlapping FFT frames, weakens or isolates what both channels share
 * in each bin, and emits one hop of finished samples per frame. PushData notes the block's span in
 * track_, FeedLocked fills the input buffers and runs ProcessFrameLocked whenever they are full,
 * and EmitLocked sends on what has collected in out_, with positions taken back from track_.
 * DrainLocked pushes the tail out with zeros. The methods ending in Locked expect the caller to
 * hold lock_. The frames counted in held must match the spans still waiting in track_, so both are
 * reset together.
 */
#include "chain/WCenterCutProcessor.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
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

// The overlap-add machinery for one frame size.
struct WCenterCutProcessor::Transform {
  uint32_t n = 0, hop = 0, firstBin = 0;
  // work is scratch space shared by both channels and both directions, so its content lasts only
  // until the next transform step.
  FftwPtr<float> window, work;
  // in holds the latest n input samples of each channel; acc sums the overlapping output frames
  // until a hop has received all its parts.
  FftwPtr<float> in[2], acc[2];
  FftwPtr<fftwf_complex> spec[2];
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

// Touches no stage state, so it can run with or without lock_. On any failure the half-built
// Transform is released by its destructor, which copes with null plans.
std::unique_ptr<WCenterCutProcessor::Transform> WCenterCutProcessor::MakeTransform(uint32_t rate) {
  std::unique_ptr<Transform> t(new (std::nothrow) Transform);
  if (!t) return nullptr;
  const uint32_t n = FrameSize(rate);
  t->n = n;
  t->hop = n / 4;
  // Rounded up so that no bin below the crossover is altered: at 44100 Hz, 120 * 4096 / 44100 =
  // 11.1 gives bin 12.
  t->firstBin = static_cast<uint32_t>(std::ceil(kCrossoverHz * n / rate));
  t->window.reset(fftwf_alloc_real(n));
  t->work.reset(fftwf_alloc_real(n));
  for (int c = 0; c < 2; ++c) {
    t->in[c].reset(fftwf_alloc_real(n));
    t->acc[c].reset(fftwf_alloc_real(n));
    t->spec[c].reset(fftwf_alloc_complex(n / 2 + 1));
    if (!t->in[c] || !t->acc[c] || !t->spec[c]) return nullptr;
  }
  if (!t->window || !t->work) return nullptr;
  // Periodic square-root Hann: analysis x synthesis is a Hann window, whose copies a
  // quarter frame apart add up to 2.
  for (uint32_t i = 0; i < n; ++i)
    t->window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * i / n)));
  {
    std::lock_guard<std::mutex> g(FftPlannerLock());
    // Both plans are made on spec[0] but also run on spec[1] through the new-array execute calls.
    // That requires equal alignment, which the fftwf_alloc_* buffers provide.
    t->forward = fftwf_plan_dft_r2c_1d(static_cast<int>(n), t->work.get(), t->spec[0].get(), FFTW_ESTIMATE);
    t->inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(n), t->spec[0].get(), t->work.get(), FFTW_ESTIMATE);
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

void WCenterCutProcessor::ProcessFrameLocked() {
  Transform& t = *t_;
  const uint32_t n = t.n, bins = n / 2 + 1;
  // Both spectra must be complete before the bin loop, since each bin compares left with right.
  for (int c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < n; ++i) t.work[i] = t.in[c][i] * t.window[i];
    fftwf_execute_dft_r2c(t.forward, t.work.get(), t.spec[c].get());
  }
  // Mode and strength are read once per frame, so one setting applies to all its bins; the
  // overlapping windows blend a change into the sound.
  const float s = static_cast<float>(strength_.load(std::memory_order_relaxed) / 100.0);
  const bool removeCentre = mode_.load(std::memory_order_relaxed) == 0;
  fftwf_complex* l = t.spec[0].get();
  fftwf_complex* r = t.spec[1].get();
  for (uint32_t k = t.firstBin; k < bins; ++k) {
    const float lr = l[k][0], li = l[k][1], rr = r[k][0], ri = r[k][1];
    const float power = lr * lr + li * li + rr * rr + ri * ri;
    float g = 0.0f;
    // A silent bin keeps g = 0 and avoids a division by zero; the max turns opposed phases into no
    // centre at all.
    if (power > 1e-12f) g = std::max(0.0f, 2.0f * (lr * rr + li * ri) / power);
    // With L = 2 and R = 1, g = 2 * 2 / 5 = 0.8 and the centre is 0.8 * 1.5 = 1.2. Removing it at
    // full strength leaves 0.8 and -0.2.
    const float cr = g * 0.5f * (lr + rr), ci = g * 0.5f * (li + ri);
    if (removeCentre) {
      l[k][0] = lr - s * cr;
      l[k][1] = li - s * ci;
      r[k][0] = rr - s * cr;
      r[k][1] = ri - s * ci;
    } else {
      l[k][0] = (1 - s) * lr + s * cr;
      l[k][1] = (1 - s) * li + s * ci;
      r[k][0] = (1 - s) * rr + s * cr;
      r[k][1] = (1 - s) * ri + s * ci;
    }
  }
  const float scale = 1.0f / (2.0f * static_cast<float>(n));  // unnormalised inverse, window sum 2
  for (int c = 0; c < 2; ++c) {
    // This inverse may overwrite its input spectrum, which is harmless because the next frame
    // recomputes it.
    fftwf_execute_dft_c2r(t.inverse, t.spec[c].get(), t.work.get());
    float* a = t.acc[c].get();
    for (uint32_t i = 0; i < n; ++i) a[i] += t.work[i] * t.window[i] * scale;
  }
  // The first hop is complete: no later frame reaches it.
  for (uint32_t i = 0; i < t.hop; ++i) {
    // The first three frames only use up skip (3 * 1024 = 3072); the fourth emits the first real
    // samples.
    if (t.skip) {
      --t.skip;
      continue;
    }
    if (t.held == 0) break;  // only zeros fed behind the end (a drain)
    out_.push_back(Saturate16(t.acc[0][i]));
    out_.push_back(Saturate16(t.acc[1][i]));
    --t.held;
  }
  for (int c = 0; c < 2; ++c) {
    // Source and destination overlap, so memmove is required. The freed end of acc must be zeroed
    // because later frames add to it, while the end of in is overwritten before the next frame
    // runs.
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
    // Stops at the frame boundary: with 3072 of 4096 filled, a block of 1152 frames is fed as
    // 1024, then a frame is processed, then the last 128.
    const uint32_t k = std::min(count - f, t.n - t.inFill);
    for (uint32_t j = 0; j < k; ++j) {
      int16_t lr[2] = {0, 0};
      if (frames) std::memcpy(lr, frames + 2 * size_t{f + j}, 4);
      t.in[0][t.inFill + j] = lr[0];
      t.in[1][t.inFill + j] = lr[1];
    }
    // Counted before ProcessFrameLocked runs, since that subtracts the frames it emits.
    if (frames) t.held += k;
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
