#pragma once
// Equalizer stage of the chain: a bank of peaking biquads (the RBJ cookbook's), one per
// band, run in double precision on 16-bit samples and saturated back to 16 bits.
//
// Bands: the caller gives each band's upper edge in Hz, strictly increasing; a band
// reaches down to the previous band's upper edge, the first one an octave below its
// own. A band's filter sits at the geometric centre of its edges with Q = centre /
// width, so its gain at the centre is exactly the band's setting. Bands whose centre
// lies at or above 0.49 x the sample rate stay flat at that rate. The default is a
// 10-band octave graphic equalizer (centres 31 Hz .. 16 kHz).
// Gains: whole dB, kMinGainDb..kMaxGainDb, per band and for the preamp (a plain gain
// before the filters). Flat settings (every band and the preamp 0 dB) hand the block on
// untouched, bit for bit, as does a disabled stage. Samples other than 16-bit pass
// unchanged.
//
// Threads: the chain's thread calls the six stage operations; any thread may change the
// settings. Every operation takes the stage's private lock (also while disabled); the
// lock is held while a call goes on downstream, and the setting operations never call
// another stage, so the order is always upstream stage -> downstream stage. IsEnabled
// reads an atomic and never blocks (the engine's status query). From a thread other
// than the chain's, call Enable with forward 0 only and do not read ErrorText.
#include <atomic>
#include <cstdint>

#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace lyra {

class WEqProcessor final : public WAudioProcessor {
 public:
  static constexpr int kMaxBands = 32;
  static constexpr int kDefaultBands = 10;
  static constexpr int kMinGainDb = -20;
  static constexpr int kMaxGainDb = 20;
  static constexpr int kMinEdgeHz = 10;
  static constexpr int kMaxEdgeHz = 96000;

  WEqProcessor();
  ~WEqProcessor() = default;

  // Filters the block in place when enabled and not flat, then hands it to next
  // (stores a copy when there is no next stage).
  int PushData(SampleBlock* block) override;
  // Validates (rate nonzero, 1 or 2 channels, 8/16/24 bits), stores the format,
  // rebuilds the filters for a new rate, forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  // Stores the on/off flag, forwards.
  int Enable(int forward, int on) override;
  // Empties its queue and zeroes the filter memories, forwards.
  int Clear(int forward) override;
  // Holds no audio (the filters work in place), so emits nothing; forwards.
  int Flush(int forward) override;

  // The enabled flag (any thread, lock-free).
  int IsEnabled() const { return EnabledFlag(); }

  // Band upper edges in Hz, 1..kMaxBands of them, strictly increasing, each within
  // kMinEdgeHz..kMaxEdgeHz. Every band gain returns to 0 dB; the preamp stays. 1/0
  // (nothing changed on 0).
  int DefineBands(const int* upperEdgesHz, int count);
  // Copies up to `count` edges (none when edges is null) and returns the band count.
  int QueryBands(int* upperEdgesHz, int count) const;
  // The preamp and the first `count` band gains (count 0..band count); 1/0, nothing
  // changed when a value is out of range.
  int SetLevels(int preampDb, const int* levelsDb, int count);
  // Writes the preamp and up to `count` band gains; returns the band count.
  int QueryLevels(int* preampDb, int* levelsDb, int count) const;
  int SetPreamp(int gainDb);
  int QueryPreamp() const;
  int SetBandLevel(int band, int gainDb);
  // 0 for a band that does not exist.
  int QueryBandLevel(int band) const;
  // The centre frequency of a band's filter in Hz (0 for a band that does not exist).
  double BandCentre(int band) const;

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool active = false;
  };
  void RebuildLocked();
  void ZeroStateLocked();
  bool FlatLocked() const;
  void ProcessLocked(SampleBlock* block);

  mutable CriticalSection lock_;
  int bandCount_ = 0;
  int edges_[kMaxBands] = {};
  int gains_[kMaxBands] = {};
  int preamp_ = 0;
  Biquad filters_[kMaxBands];
  double state_[kMaxBands][2][2] = {};  // band, channel, the two memories
};

}  // namespace lyra
