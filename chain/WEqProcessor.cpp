/*
 * Shapes 16-bit blocks in place with one filter per band, then routes them on. The setters store
 * edges and gains, RebuildLocked turns these and the sample rate into the coefficients in
 * filters_, and ProcessLocked runs the filters, carrying their memories in state_ from block to
 * block. Settings and processing share these fields under lock_, and a method whose name ends in
 * Locked expects its caller to hold it. A change to the edges, a band gain or the rate needs a
 * RebuildLocked before the next block, or the old curve keeps sounding.
 */
#include "chain/WEqProcessor.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "chain/ChainErrorTables.h"

namespace lyra {

namespace {

// Octave bands around 31.25 Hz .. 16 kHz: each upper edge is its centre x sqrt(2).
constexpr int kDefaultEdges[WEqProcessor::kDefaultBands] = {44,   88,   177,  354,   707,
                                                            1414, 2828, 5657, 11314, 22627};

constexpr double kPi = 3.14159265358979323846;

// Filter memories below this are dropped at the end of a block: a decaying tail never
// reaches the subnormal range, where the arithmetic slows down many times over.
constexpr double kTinyState = 1e-20;

double DbToGain(int db) { return std::pow(10.0, db / 20.0); }

int16_t Saturate16(double v) {
  const long r = std::lrint(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

bool GainInRange(int db) { return db >= WEqProcessor::kMinGainDb && db <= WEqProcessor::kMaxGainDb; }

}  // namespace

WEqProcessor::WEqProcessor() {
  // No rebuild is needed here: the gains start at 0 dB, and the inactive default filters already
  // match that.
  bandCount_ = kDefaultBands;
  std::memcpy(edges_, kDefaultEdges, sizeof(kDefaultEdges));
}

int WEqProcessor::PushData(SampleBlock* block) {
  std::lock_guard guard(lock_);
  if (enabled && block && block->data && bitsPerSample == 16 && !FlatLocked()) ProcessLocked(block);
  return RouteBlock(block, chain_texts::kEqStoreFailed);
}

int WEqProcessor::Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  static constexpr FormatMessages kMessages{chain_texts::kEqRate, chain_texts::kEqChannels,
                                            chain_texts::kEqBits};
  std::lock_guard guard(lock_);
  // The old format is read before ConfigureChecked overwrites it. That call gets forward 0 because
  // the next stage is told last, once the filters match the new rate.
  const uint32_t oldRate = this->sampleRate;
  const uint32_t oldChannels = this->channels;
  if (!ConfigureChecked(kMessages, 0, sampleRate, channels, bitsPerSample)) return 0;
  if (oldRate != this->sampleRate || oldChannels != this->channels) {
    RebuildLocked();
    ZeroStateLocked();
  }
  return ForwardConfigure(forward, sampleRate, channels, bitsPerSample);
}

int WEqProcessor::Enable(int forward, int on) {
  std::lock_guard guard(lock_);
  if (!enabled && on) ZeroStateLocked();  // no memory of audio from before it was off
  enabled = on ? 1 : 0;
  return ForwardEnable(forward, on);
}

int WEqProcessor::Clear(int forward) {
  std::lock_guard guard(lock_);
  queue.Clear();
  ZeroStateLocked();
  return ForwardClear(forward);
}

int WEqProcessor::Flush(int forward) {
  std::lock_guard guard(lock_);
  return ForwardFlush(forward);
}

// --- settings ---------------------------------------------------------------------------

int WEqProcessor::DefineBands(const int* upperEdgesHz, int count) {
  if (!upperEdgesHz || count < 1 || count > kMaxBands) return 0;
  for (int i = 0; i < count; ++i) {
    const int e = upperEdgesHz[i];
    // Edges must rise strictly because RebuildLocked divides by a band's width, which two equal
    // edges would make zero.
    if (e < kMinEdgeHz || e > kMaxEdgeHz || (i > 0 && e <= upperEdgesHz[i - 1])) return 0;
  }
  std::lock_guard guard(lock_);
  bandCount_ = count;
  for (int i = 0; i < kMaxBands; ++i) {
    edges_[i] = i < count ? upperEdgesHz[i] : 0;
    gains_[i] = 0;
  }
  RebuildLocked();
  ZeroStateLocked();
  return 1;
}

int WEqProcessor::QueryBands(int* upperEdgesHz, int count) const {
  std::lock_guard guard(lock_);
  for (int i = 0; upperEdgesHz && i < count && i < bandCount_; ++i) upperEdgesHz[i] = edges_[i];
  return bandCount_;
}

int WEqProcessor::SetLevels(int preampDb, const int* levelsDb, int count) {
  std::lock_guard guard(lock_);
  if (!GainInRange(preampDb) || count < 0 || count > bandCount_ || (count > 0 && !levelsDb)) return 0;
  for (int i = 0; i < count; ++i)
    if (!GainInRange(levelsDb[i])) return 0;
  preamp_ = preampDb;
  // A count below the band count leaves the remaining gains as they were; count 0 sets just the
  // preamp.
  for (int i = 0; i < count; ++i) gains_[i] = levelsDb[i];
  RebuildLocked();
  return 1;
}

int WEqProcessor::QueryLevels(int* preampDb, int* levelsDb, int count) const {
  std::lock_guard guard(lock_);
  if (preampDb) *preampDb = preamp_;
  for (int i = 0; levelsDb && i < count && i < bandCount_; ++i) levelsDb[i] = gains_[i];
  return bandCount_;
}

int WEqProcessor::SetPreamp(int gainDb) {
  std::lock_guard guard(lock_);
  if (!GainInRange(gainDb)) return 0;
  // No rebuild: ProcessLocked reads the preamp afresh for each block, and no coefficient depends
  // on it.
  preamp_ = gainDb;
  return 1;
}

int WEqProcessor::QueryPreamp() const {
  std::lock_guard guard(lock_);
  return preamp_;
}

int WEqProcessor::SetBandLevel(int band, int gainDb) {
  std::lock_guard guard(lock_);
  if (band < 0 || band >= bandCount_ || !GainInRange(gainDb)) return 0;
  gains_[band] = gainDb;
  RebuildLocked();
  return 1;
}

int WEqProcessor::QueryBandLevel(int band) const {
  std::lock_guard guard(lock_);
  return band >= 0 && band < bandCount_ ? gains_[band] : 0;
}

double WEqProcessor::BandCentre(int band) const {
  std::lock_guard guard(lock_);
  if (band < 0 || band >= bandCount_) return 0;
  // This must stay the same formula as in RebuildLocked, or the frequency reported is not the one
  // filtered.
  const double hi = edges_[band];
  const double lo = band == 0 ? hi / 2 : edges_[band - 1];
  return std::sqrt(lo * hi);
}

// --- filters ----------------------------------------------------------------------------

bool WEqProcessor::FlatLocked() const {
  if (preamp_ != 0) return false;
  for (int i = 0; i < bandCount_; ++i)
    if (gains_[i] != 0) return false;
  return true;
}

void WEqProcessor::ZeroStateLocked() { std::memset(state_, 0, sizeof(state_)); }

// Computes the filters anew but keeps the memories of those that stay active, so a gain change
// during playback does not restart them.
void WEqProcessor::RebuildLocked() {
  for (int i = 0; i < kMaxBands; ++i) {
    Biquad& f = filters_[i];
    const bool wasActive = f.active;
    f = Biquad{};
    if (i >= bandCount_ || gains_[i] == 0 || sampleRate == 0) continue;
    // The default first band has hi 44 and lo 22, which gives a centre of 31.1 Hz and a Q of 31.1
    // / 22 = 1.41.
    const double hi = edges_[i];
    const double lo = i == 0 ? hi / 2 : edges_[i - 1];
    const double centre = std::sqrt(lo * hi);
    // At 32 kHz the limit is 15680 Hz, so the default top band, centred near 16000 Hz, is skipped;
    // at 44.1 kHz it is kept.
    if (centre >= 0.49 * sampleRate) continue;
    // RBJ peaking equalizer: |H| at w0 is exactly A^2, the band's gain.
    const double q = centre / (hi - lo);
    // Half the gain goes into A, hence the 40: for 20 dB A is 3.16 and its square 10.
    const double a = std::pow(10.0, gains_[i] / 40.0);
    const double w0 = 2 * kPi * centre / sampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double cosw = std::cos(w0);
    const double a0 = 1 + alpha / a;
    f.b0 = (1 + alpha * a) / a0;
    f.b1 = -2 * cosw / a0;
    f.b2 = (1 - alpha * a) / a0;
    f.a1 = -2 * cosw / a0;
    f.a2 = (1 - alpha / a) / a0;
    f.active = true;
    // A filter that starts working holds no memory of audio it never saw.
    if (!wasActive) std::memset(state_[i], 0, sizeof(state_[i]));
  }
}

void WEqProcessor::ProcessLocked(SampleBlock* block) {
  const uint32_t ch = channels == 2 ? 2 : 1;
  if (block->frameBytes != 2 * ch) return;  // not the configured format: left alone
  const double pre = DbToGain(preamp_);
  int active[kMaxBands];
  int n = 0;
  for (int i = 0; i < bandCount_; ++i)
    if (filters_[i].active) active[n++] = i;
  int16_t* s = static_cast<int16_t*>(block->data);
  const size_t count = size_t{block->frames} * ch;
  // Samples are interleaved, so each channel is walked with a stride of ch: in stereo, channel 1
  // visits samples 1, 3, 5. Each has its own memories.
  for (uint32_t c = 0; c < ch; ++c) {
    for (size_t j = c; j < count; j += ch) {
      int16_t v;
      std::memcpy(&v, s + j, 2);
      double x = v * pre;
      for (int k = 0; k < n; ++k) {
        const Biquad& f = filters_[active[k]];
        double* z = state_[active[k]][c];
        // Transposed direct form II.
        const double y = f.b0 * x + z[0];
        // z[0] takes the old z[1], so it must be updated first.
        z[0] = f.b1 * x - f.a1 * y + z[1];
        z[1] = f.b2 * x - f.a2 * y;
        x = y;
      }
      // Rounding and clipping happen once, after the last filter: a boost that a later band cuts
      // again does not clip in between.
      v = Saturate16(x);
      std::memcpy(s + j, &v, 2);
    }
    for (int k = 0; k < n; ++k) {
      double* z = state_[active[k]][c];
      if (std::fabs(z[0]) < kTinyState) z[0] = 0;
      if (std::fabs(z[1]) < kTinyState) z[1] = 0;
    }
  }
}

}  // namespace lyra
