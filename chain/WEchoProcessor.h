#pragma once
// Echo stage of the chain: up to kMaxTaps taps, each a feedback delay line of its own.
// Per channel c, a tap with delay D, level L and feedback F adds
//   L x[n-D] + L F x[n-2D] + L F^2 x[n-3D] + ...
// to the dry signal, which passes at unity. Computed in single precision on 16-bit
// samples, saturated back to 16 bits; values that decay below 1e-15 are set to zero, so a
// long tail never runs on subnormal numbers. Memory is bounded: kMaxTaps lines of at
// most kMaxDelayMs each, and no more than kMaxLineBytes; they exist only while enabled.
// The echo of the last samples is cut at the stream's end (the stage emits nothing on
// Flush). Samples other than 16-bit pass unchanged. With no taps, or while disabled,
// blocks pass untouched.
//
// Threads: as the equalizer (WEqProcessor.h): the chain's thread drives it, any thread
// may change its taps, every operation takes the stage's private lock and the setting
// operations never call another stage. IsEnabled is lock-free.
#include <atomic>
#include <cstdint>
#include <memory>

#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace lyra {

class WEchoProcessor final : public WAudioProcessor {
 public:
  static constexpr int kMaxTaps = 8;
  static constexpr int kMaxDelayMs = 2000;
  static constexpr int kMaxLevelPercent = 100;
  static constexpr int kMaxFeedbackPercent = 90;
  // Bound of the delay lines' memory: 8 taps of 2 s at 384 kHz stereo fit; a crafted rate
  // of billions does not, and such a stream then has no echo (the switch fails).
  static constexpr uint64_t kMaxLineBytes = uint64_t{64} << 20;

  // Delay in milliseconds (1..kMaxDelayMs), levels and feedbacks in percent.
  struct Tap {
    int32_t delayMilliseconds;
    int32_t leftLevel;
    int32_t rightLevel;
    int32_t leftFeedback;
    int32_t rightFeedback;
  };
  // The taps a new stage holds: one echo a quarter second late at half level, fed back
  // at 30 %.
  static constexpr Tap kDefaultTap{250, 50, 50, 30, 30};

  WEchoProcessor();
  ~WEchoProcessor();

  int PushData(SampleBlock* block) override;
  // Validates, stores the format; while enabled, a new rate or channel count rebuilds the
  // delay lines (empty); forwards. Fails when the lines cannot be allocated.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  // Switching on makes the delay lines (silent) for the configured format and fails,
  // staying off, when they cannot be allocated; switching off frees them.
  int Enable(int forward, int on) override;
  // Empties its queue and silences the delay lines, forwards.
  int Clear(int forward) override;
  int Flush(int forward) override;

  int IsEnabled() const { return EnabledFlag(); }

  // Whether SetTaps would take these (count 0..kMaxTaps, every value in range).
  static bool TapsValid(const Tap* taps, int count);
  // Replaces every tap (count 0..kMaxTaps; 0 removes them all). Delay lines start
  // silent. 1/0; on 0 (a value out of range, or no memory) nothing changes.
  int SetTaps(const Tap* taps, int count);
  // Copies up to `count` taps and returns how many there are.
  int QueryTaps(Tap* taps, int count) const;

 private:
  struct Lines;
  static std::unique_ptr<Lines> MakeLines(const Tap* taps, int count, uint32_t rate, uint32_t ch);
  void ProcessLocked(SampleBlock* block);

  mutable CriticalSection lock_;
  Tap taps_[kMaxTaps] = {};
  int tapCount_ = 0;
  std::unique_ptr<Lines> lines_;  // for the configured rate; null until configured
};

}  // namespace lyra
