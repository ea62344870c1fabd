/*
 * Scales each 16-bit block by a gain worked out from the values of the stream it belongs to.
 * BeginStream keeps the values of the current stream and the one before it; PushData picks the
 * entry matching the block's index, lets Decide turn it into a factor, publishes the result and
 * has ProcessLocked apply it. Settings and entries are guarded by lock_, while the published
 * figures are atomics, so a status query does not wait for a block in progress.
 */
#include "chain/WGainProcessor.h"

#include <cmath>
#include <mutex>

namespace lyra {

namespace {

constexpr char kStoreFailed[] = "WGainProcessor::PushData->Can't add data to queue.";
// A known peak may land one step short of full scale at most: 32766 of 32767.
constexpr double kPeakCeiling = 32766.0 / 32768.0;

int16_t Saturate(double v) {
  const long r = std::lround(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

}  // namespace

// Depends on its arguments alone. With a track gain of +6 dB, no preamp and a peak of 0.9, the
// factor 1.995 would bring the peak to about 1.80, so it is cut to 1.111, which is 0.91 dB.
WGainProcessor::Decision WGainProcessor::Decide(int mode, double preampDb, double untaggedDb,
                                                const StreamGainValues& v) {
  Decision d;
  if (mode == kGainOff) return d;
  double peak = 0.0;
  // True in track mode only when there is no track gain to prefer. Album mode without an album
  // gain falls through to the track branch.
  const bool album = mode == kGainAlbum ? v.hasAlbum : (v.hasAlbum && !v.hasTrack);
  if (album) {
    d.db = v.albumDb + preampDb;
    peak = v.albumPeak;
    d.basis = kBasisAlbum;
  } else if (v.hasTrack) {
    d.db = v.trackDb + preampDb;
    peak = v.trackPeak;
    d.basis = kBasisTrack;
  } else {
    // The preamp is not added here, and peak stays 0, so an amplifying untagged gain goes to the
    // limiter.
    d.db = untaggedDb;
    d.basis = kBasisUntagged;
  }
  d.factor = std::pow(10.0, d.db / 20.0);
  if (peak > 0.0) {
    if (d.factor * peak > kPeakCeiling) {
      d.factor = kPeakCeiling / peak;
      // Recomputed so that the published figure is the gain really applied, not the one asked for.
      d.db = 20.0 * std::log10(d.factor);
    }
  } else {
    // A factor of 1 or less cannot lift a sample past full scale, so the knee is needed only when
    // amplifying.
    d.limit = d.factor > 1.0;
  }
  return d;
}

int WGainProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  if (mode_ != kGainOff && block && block->data && bitsPerSample == 16) {
    // With stream 3 previous and 4 current, a block of 3 takes the earlier values; a block with
    // any other index takes the current ones.
    const Entry& e = (block->streamIndex == previous_.index && previous_.index != current_.index)
                         ? previous_
                         : current_;
    const Decision d = Decide(mode_, preampDb_, untaggedDb_, e.values);
    StoreApplied(block->streamIndex, static_cast<int32_t>(std::lround(d.db * 100.0)), d.basis);
    // At exactly 0 dB the factor is 1.0 and the samples are not rewritten.
    if (d.factor != 1.0 || d.limit) ProcessLocked(block, d);
  } else if (mode_ == kGainOff && block) {
    StoreApplied(block->streamIndex, 0, kBasisNone);
  }
  return RouteBlock(block, kStoreFailed);
}

// The index is stored last with release order, pairing with the acquire load in AppliedFor: a
// reader that sees the index also sees the figures stored before it.
void WGainProcessor::StoreApplied(int32_t streamIndex, int32_t hundredths, int32_t basis) {
  // Neighbouring streams land in different slots: 6 uses slot 0 and 7 slot 1, so both stay
  // readable across a seam until 8 reuses slot 0.
  const int32_t slot = streamIndex & 1;
  Applied& a = applied_[slot];
  a.hundredths.store(hundredths, std::memory_order_relaxed);
  a.basis.store(basis, std::memory_order_relaxed);
  a.index.store(streamIndex, std::memory_order_release);
  latest_.store(slot, std::memory_order_relaxed);
}

const WGainProcessor::Applied& WGainProcessor::AppliedFor(int32_t streamIndex) const {
  const Applied& a = applied_[streamIndex & 1];
  if (a.index.load(std::memory_order_acquire) == streamIndex) return a;
  return applied_[latest_.load(std::memory_order_relaxed)];
}

int32_t WGainProcessor::AppliedHundredthsDb(int32_t streamIndex) const {
  return AppliedFor(streamIndex).hundredths.load(std::memory_order_relaxed);
}

int32_t WGainProcessor::AppliedBasis(int32_t streamIndex) const {
  return AppliedFor(streamIndex).basis.load(std::memory_order_relaxed);
}

void WGainProcessor::ProcessLocked(SampleBlock* block, const Decision& d) const {
  auto* s = static_cast<int16_t*>(block->data);
  const size_t n = static_cast<size_t>(block->frames) * channels;
  if (!d.limit) {
    for (size_t i = 0; i < n; ++i) s[i] = Saturate(s[i] * d.factor);
    return;
  }
  // Linear up to the threshold, then a tanh knee that approaches the ceiling without
  // passing it, so a loud passage is bent rather than clipped.
  constexpr double t = kLimiterThreshold;
  // The height left for the knee, about 0.109. Since tanh starts with slope 1, the curve leaves
  // the straight part without a corner. A scaled value of 1.2 becomes about 0.9992, which is
  // sample 32742.
  constexpr double room = kPeakCeiling - t;
  for (size_t i = 0; i < n; ++i) {
    double x = s[i] * d.factor / 32768.0;
    const double a = std::fabs(x);
    if (a > t) x = std::copysign(t + room * std::tanh((a - t) / room), x);
    s[i] = Saturate(x * 32768.0);
  }
}

// Stores the format unchecked. A channel count of 0 is taken as 2 for this stage's own arithmetic,
// but the next stage receives the value as given.
int WGainProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels,
                              uint32_t bitsPerSample) {
  std::lock_guard guard(lock_);
  this->sampleRate = sampleRate;
  this->channels = channels ? channels : 2;
  this->bitsPerSample = bitsPerSample;
  this->frameBytes = this->channels * (bitsPerSample / 8);
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WGainProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  return ForwardEnable(forward, on);
}

int WGainProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  // Nothing of an earlier stream is on its way any more; the stream index counts anew
  // from the next start.
  previous_ = Entry{};
  // The status keeps the last block's figures until the next block, whatever its index.
  for (Applied& a : applied_) a.index.store(-1, std::memory_order_relaxed);
  return ForwardClear(forward);
}

int WGainProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

bool WGainProcessor::SetMode(int mode) {
  if (mode < kGainOff || mode > kGainAlbum) return false;
  std::lock_guard guard(lock_);
  mode_ = mode;
  // Mirrors the mode into the shared flag, as the mode alone decides whether this stage works.
  enabled.store(mode != kGainOff ? 1 : 0, std::memory_order_relaxed);
  return true;
}

int WGainProcessor::Mode() const {
  std::lock_guard guard(lock_);
  return mode_;
}

bool WGainProcessor::SetDb(double* field, double db) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(db >= kMinPreampDb && db <= kMaxPreampDb)) return false;
  std::lock_guard guard(lock_);
  *field = db;
  return true;
}

double WGainProcessor::GetDb(const double* field) const {
  std::lock_guard guard(lock_);
  return *field;
}

// Must run before the stream's first block. Only one earlier stream is remembered: once 4 follows
// 3, the values of 2 are gone.
void WGainProcessor::BeginStream(int32_t streamIndex, const StreamGainValues& values) {
  std::lock_guard guard(lock_);
  if (streamIndex == 0) previous_ = Entry{};  // a new run: nothing of the last one is on its way
  else previous_ = current_;
  current_.index = streamIndex;
  current_.values = values;
}

}  // namespace lyra
