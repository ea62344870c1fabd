#pragma once
// Center-cut stage of the chain: finds, frequency by frequency, what the two channels have
// in common (the centre of the stereo image, where a mix puts the voice) and removes it
// (mode 0) or keeps only it (any other mode). Overlap-add FFT: frames of kFrame(rate)
// samples (4096 up to 48 kHz, 8192 up to 96 kHz, 16384 above), hop a quarter frame,
// square-root Hann windows on both sides. Per bin, with M = (L + R) / 2 and the
// similarity g = max(0, 2 Re(L conj R) / (|L|^2 + |R|^2)) (1 for a centred sound,
// 0 for one channel alone or out of phase), the centre is C = g M; then with strength s:
//   mode 0:     L' = L - s C,            R' = R - s C
//   otherwise:  L' = (1 - s) L + s C,    R' = (1 - s) R + s C
// Below kCrossoverHz nothing is changed, so the bass (centred in nearly every mix) stays.
// The parameter is s in percent, 0..100. The stage delays audio by three quarters of a
// frame; positions handed on stay those of the source, Flush emits what it holds, and a
// stage switched off while it holds audio emits that first. Only 16-bit stereo is
// processed; mono and other sizes pass unchanged, as does everything while disabled.
//
// Threads: as the equalizer (WEqProcessor.h): the chain's thread drives it, any thread
// may call SetMode, every operation takes the stage's private lock and SetMode never
// calls another stage. IsEnabled and Mode are lock-free. FFT plans are made and
// destroyed under the process-wide planner lock (platform/FftPlanner.h), taken inside
// the stage lock or without it, never the other way round.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "chain/PositionTrack.h"
#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace lyra {

class WCenterCutProcessor final : public WAudioProcessor {
 public:
  static constexpr int kDefaultStrength = 100;
  static constexpr double kCrossoverHz = 120.0;

  WCenterCutProcessor();
  ~WCenterCutProcessor();

  int PushData(SampleBlock* block) override;
  // Validates, stores the format, makes the transform for a new rate while enabled
  // (fails when it cannot be made), forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  int Enable(int forward, int on) override;
  // Drops held audio and resets the transform, forwards.
  int Clear(int forward) override;
  // Emits the audio it holds as one block, then forwards.
  int Flush(int forward) override;

  int IsEnabled() const { return EnabledFlag(); }
  int Mode() const { return mode_.load(std::memory_order_relaxed); }

  // Switches the stage and sets mode and strength (percent 0..100). 1/0; on 0 (strength
  // out of range, or no memory for the transform) nothing changes.
  int SetMode(int on, int mode, int strengthPercent);
  int Strength() const { return strength_.load(std::memory_order_relaxed); }
  // Frames between a sample going in and coming out (0 while there is no transform).
  uint32_t Latency() const;

  static uint32_t FrameSize(uint32_t rate) { return rate <= 48000 ? 4096 : rate <= 96000 ? 8192 : 16384; }

 private:
  struct Transform;
  static std::unique_ptr<Transform> MakeTransform(uint32_t rate);
  bool ActiveLocked() const;
  int EmitLocked();
  void ProcessFrameLocked();
  void FeedLocked(const int16_t* frames, uint32_t count);
  int DrainLocked();

  mutable CriticalSection lock_;
  std::atomic<int32_t> mode_{0};
  std::atomic<int32_t> strength_{kDefaultStrength};
  std::unique_ptr<Transform> t_;
  PositionTrack track_;
  std::vector<int16_t> out_;
};

}  // namespace lyra
