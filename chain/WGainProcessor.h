#pragma once
// Level matching stage at the head of the chain (right after decoding, before every
// effect): each stream plays at the gain its ReplayGain values ask for.
//
// Mode off: the stage hands blocks on bit for bit. Track: the track gain, else the album
// gain; album: the album gain, else the track gain; either plus the preamp. A stream with
// neither plays at the untagged gain. The gain is limited so that peak x gain stays below
// full scale when the stream's peak is known; when it is not and the gain amplifies, a
// soft limiter bends samples above -1 dBFS so they never reach full scale.
//
// Streams: every block carries its stream index. BeginStream gives the values of the
// stream whose blocks come next (the engine calls it when a stream is opened and at the
// switch to a queued one, before that stream's first block), so a gapless change of gain
// falls exactly on the first frame of the new stream. The settings apply from the next
// block. Clear forgets the earlier stream: after it every block is the current stream's,
// whatever its index (a new start counts from 0 again).
//
// Threads: as the other effect stages (a private lock for the chain's calls and the
// settings; the applied gain is an atomic any thread may read).
#include <atomic>
#include <cstdint>

#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace lyra {

enum GainMode : int32_t { kGainOff = 0, kGainTrack = 1, kGainAlbum = 2 };

// What a stream's tags say; the peaks are linear, 0 when unknown.
struct StreamGainValues {
  bool hasTrack = false, hasAlbum = false;
  double trackDb = 0, trackPeak = 0, albumDb = 0, albumPeak = 0;
};

// Which of a stream's values the gain came from (QueryApplied).
enum GainBasis : int32_t { kBasisNone = 0, kBasisTrack = 1, kBasisAlbum = 2, kBasisUntagged = 3 };

class WGainProcessor final : public WAudioProcessor {
 public:
  static constexpr double kMinPreampDb = -15.0;
  static constexpr double kMaxPreampDb = 15.0;
  // -1 dBFS: where the soft limiter starts bending.
  static constexpr double kLimiterThreshold = 0.8912509381337456;

  WGainProcessor() = default;
  ~WGainProcessor() = default;

  // Scales 16-bit blocks by the gain of their stream, then hands them on.
  int PushData(SampleBlock* block) override;
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  // The stage follows its mode (SetMode); Enable only forwards.
  int Enable(int forward, int on) override;
  int Clear(int forward) override;
  int Flush(int forward) override;

  // Mode kGainOff..kGainAlbum; false for any other value (nothing changed).
  bool SetMode(int mode);
  int Mode() const;
  // In dB, kMinPreampDb..kMaxPreampDb; false outside (nothing changed).
  bool SetPreamp(double db) { return SetDb(&preampDb_, db); }
  double Preamp() const { return GetDb(&preampDb_); }
  bool SetUntaggedGain(double db) { return SetDb(&untaggedDb_, db); }
  double UntaggedGain() const { return GetDb(&untaggedDb_); }

  // The values of the stream whose blocks come next, under its stream index.
  void BeginStream(int32_t streamIndex, const StreamGainValues& values);

  // The gain given to the blocks of stream `streamIndex` in hundredths of dB (0 while off)
  // and its basis; the latest block's when that stream has no block here (any more).
  // Lock-free, any thread: the status query asks for the stream being heard, which at a
  // gapless seam is still the ending one while the next one's blocks already pass.
  int32_t AppliedHundredthsDb(int32_t streamIndex) const;
  int32_t AppliedBasis(int32_t streamIndex) const;

  // The linear factor, its basis and whether the limiter is needed, for given values
  // and settings (what PushData uses).
  struct Decision {
    double factor = 1.0;
    double db = 0.0;
    int32_t basis = kBasisNone;
    bool limit = false;
  };
  static Decision Decide(int mode, double preampDb, double untaggedDb, const StreamGainValues& v);

 private:
  void ProcessLocked(SampleBlock* block, const Decision& d) const;
  bool SetDb(double* field, double db);
  double GetDb(const double* field) const;

  mutable CriticalSection lock_;
  int mode_ = kGainOff;
  double preampDb_ = 0.0;
  double untaggedDb_ = 0.0;
  // The stream now arriving and the one before it (blocks of the ending stream still on
  // their way when the next one begins take their own values).
  struct Entry {
    int32_t index = -1;
    StreamGainValues values;
  };
  Entry current_, previous_;
  // What the last blocks got, by stream index parity (the ending and the next stream).
  struct Applied {
    std::atomic<int32_t> index{-1};
    std::atomic<int32_t> hundredths{0};
    std::atomic<int32_t> basis{kBasisNone};
  };
  const Applied& AppliedFor(int32_t streamIndex) const;
  void StoreApplied(int32_t streamIndex, int32_t hundredths, int32_t basis);
  Applied applied_[2];
  std::atomic<int32_t> latest_{0};  // the slot written last
};

}  // namespace lyra
