#pragma once
// Tempo/pitch stage of the chain, on the SoundTouch library. Three settings in percent of
// the original, kMinPercent..kMaxPercent each: rate changes speed and pitch together
// (as a faster tape would), tempo changes the speed and keeps the pitch, pitch changes
// the pitch and keeps the speed. 100 / 100 / 100 is off: blocks pass untouched, bit for
// bit. The settings combine (SoundTouch multiplies them). Positions handed on stay those
// of the source stream: output frames are mapped back onto the input through the
// speed ratio, so the engine's play position counts source frames. Flush emits what the
// library still holds; a return to 100 % keeps the library running (at unit speed,
// so nothing jumps) until the next Clear, after which blocks pass untouched again.
// A stage switched off while holding audio emits it first. Only 16-bit samples are
// processed; other sizes pass unchanged.
//
// Threads: the chain's thread drives it under the stage's private lock (held while a call
// goes on downstream, as in WEqProcessor.h). Any thread may change the settings: they
// are atomics, taken over by the library under the lock at the next block, so the
// setting operations take no lock and never call another stage. IsEnabled and the
// setting queries are lock-free.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "chain/PositionTrack.h"
#include "chain/WAudioProcessor.h"
#include "platform/Sync.h"

namespace soundtouch {
class SoundTouch;
}

namespace lyra {

class WSoundTouchProcessor final : public WAudioProcessor {
 public:
  static constexpr int kUnityPercent = 100;
  static constexpr int kMinPercent = 25;
  static constexpr int kMaxPercent = 400;
  // Above this rate (only a crafted header has one) blocks pass untouched.
  static constexpr uint32_t kMaxRate = 768000;

  WSoundTouchProcessor();
  ~WSoundTouchProcessor();

  int PushData(SampleBlock* block) override;
  // Validates, stores the format, drops the library's state (it is set up again for the
  // format when first needed), forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  int Enable(int forward, int on) override;
  // Drops what the library holds, forwards.
  int Clear(int forward) override;
  // Emits what the library holds as one block, then forwards.
  int Flush(int forward) override;

  int IsEnabled() const { return EnabledFlag(); }

  // 1/0; a value outside kMinPercent..kMaxPercent changes nothing.
  int SetRate(int percent);
  int SetTempo(int percent);
  int SetPitch(int percent);
  int Rate() const { return rate_.load(std::memory_order_relaxed); }
  int Tempo() const { return tempo_.load(std::memory_order_relaxed); }
  int Pitch() const { return pitch_.load(std::memory_order_relaxed); }

 private:
  bool UnitySettings() const;
  bool MakeLibraryLocked();
  void ApplySettingsLocked();
  bool ReceiveLocked();
  int EmitLocked(bool all);
  int DrainLocked();

  mutable CriticalSection lock_;
  std::atomic<int32_t> rate_{kUnityPercent}, tempo_{kUnityPercent}, pitch_{kUnityPercent};
  std::atomic<int32_t> settingsChanged_{0};
  std::unique_ptr<soundtouch::SoundTouch> st_;
  bool engaged_ = false;      // the library has seen audio since the last Clear
  double inputPerOutput_ = 1;  // source frames per output frame
  double owed_ = 0;            // source frames the emitted output stands for, not yet taken
  PositionTrack track_;
  std::vector<float> scratch_;
  std::vector<int16_t> out_;
};

}  // namespace lyra
