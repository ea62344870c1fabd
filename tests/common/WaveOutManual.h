#pragma once
// Hand-driven wave-out backend for unit tests of the engine's buffer ring: nothing
// plays by itself; the test finishes queued buffers when it wants to and looks at
// everything the engine wrote.
//
//   auto backend = std::make_unique<lyra::ManualWaveOutBackend>();
//   std::shared_ptr<lyra::ManualWaveOutControl> out = backend->Controller();
//   engine.SetWaveOutBackend(std::move(backend));
//   ... StartPlayback ...
//   ASSERT_TRUE(out->WaitForQueued(10, 2000));      // the ring is full
//   out->CompleteNext();                             // buffer 0 finished now
//
// Thread contract: every ManualWaveOutControl method may be called from any
// thread. CompleteNext/CompleteAll deliver the done notices on the calling thread,
// which then plays "the sound system's notification thread"; StartAutoComplete
// runs a thread of the control's own that does so. All of the WaveOut.h contract
// holds: notices in submission order, one at a time, never while the control's
// state lock is held (only its notice-delivery lock, which the device's Write,
// Prepare, Pause and Restart never take).
//
// One device may be open per backend at a time (a second Open fails while one is
// open). The control outlives the backend if the test keeps it.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaveOut.h"

namespace lyra {

class ManualWaveOutDevice;

class ManualWaveOutControl {
 public:
  ManualWaveOutControl();
  ~ManualWaveOutControl();  // stops the auto-complete thread
  ManualWaveOutControl(const ManualWaveOutControl&) = delete;
  ManualWaveOutControl& operator=(const ManualWaveOutControl&) = delete;

  // --- Failure switches (all off by default) ---
  void SetOpenFails(bool fails);     // Open returns null
  void SetPrepareFails(bool fails);  // Prepare returns false
  void SetWriteFails(bool fails);    // Write returns false
  void SetVolumeFails(bool fails);   // SetVolume/GetVolume return false
  void SetPauseFails(bool fails);    // Pause and Restart return false
  // Device list; default one device named "Manual output".
  void SetDevices(std::vector<std::string> names);

  // --- Driving the device ---
  // Finishes the oldest queued buffer now: done flag, then its notice, on this
  // thread. False when nothing is queued, no device is open or it is paused.
  bool CompleteNext();
  // CompleteNext until it returns false; returns the number finished.
  size_t CompleteAll();
  // The device is lost (a sound server that died): every queued buffer is returned
  // as done, Write fails and Failed() is true from now on, for this device and
  // later opens alike.
  void Lose();
  // A thread of the control's own finishes every buffer as soon as it is queued
  // (not while paused), so a stream plays out at once. Stop joins that thread.
  void StartAutoComplete();
  void StopAutoComplete();

  // --- Inspection ---
  bool IsOpen() const;
  bool IsPaused() const;
  size_t QueuedCount() const;       // written and not yet done
  size_t OpenCount() const;         // successful opens so far
  size_t CloseCount() const;        // closes so far
  size_t ResetCount() const;        // Reset calls so far
  size_t CompletedCount() const;    // done notices delivered so far (any cause)
  int LastDeviceIndex() const;      // index given to the last successful Open
  WaveFormat LastFormat() const;    // format of the last successful Open
  uint32_t Volume(int index) const; // volume word of index (kWaveOutFullVolume if never set)
  // Copies of the bytes of every Write, in submission order, since the control
  // was made (or ClearSubmitted); raw, before the device volume.
  std::vector<std::vector<uint8_t>> Submitted() const;
  size_t SubmittedCount() const;
  void ClearSubmitted();

  // --- Waiting for the engine's threads (false on timeout) ---
  bool WaitForQueued(size_t atLeast, uint32_t timeoutMs) const;
  bool WaitForSubmitted(size_t atLeast, uint32_t timeoutMs) const;
  bool WaitForOpenCount(size_t atLeast, uint32_t timeoutMs) const;
  bool WaitForCloseCount(size_t atLeast, uint32_t timeoutMs) const;

 private:
  friend class ManualWaveOutBackend;
  friend class ManualWaveOutDevice;

  template <class Pred>
  bool WaitUntil(uint32_t timeoutMs, Pred pred) const;
  // Pops and notifies the front buffer; caller holds notifyMutex_.
  bool CompleteFrontLocked(bool ignorePause);
  void AutoCompleteLoop();

  // Lock order: notifyMutex_ before mutex_.
  mutable std::mutex notifyMutex_;  // serialises notice delivery
  mutable std::mutex mutex_;        // guards everything below
  mutable std::condition_variable changed_;

  bool openFails_ = false, prepareFails_ = false, writeFails_ = false;
  bool volumeFails_ = false, pauseFails_ = false;
  bool lost_ = false;
  std::vector<std::string> devices_{"Manual output"};
  std::vector<std::pair<int, uint32_t>> volumes_;

  ManualWaveOutDevice* device_ = nullptr;  // the open device, if any
  std::vector<WaveHeader*> queue_;         // queued, oldest first
  bool paused_ = false;
  size_t openCount_ = 0, closeCount_ = 0, resetCount_ = 0, completed_ = 0;
  int lastIndex_ = -1;
  WaveFormat lastFormat_{};
  std::vector<std::vector<uint8_t>> submitted_;

  bool autoStop_ = false;
  std::thread autoThread_;
};

class ManualWaveOutBackend final : public WaveOutBackend {
 public:
  ManualWaveOutBackend();
  explicit ManualWaveOutBackend(std::shared_ptr<ManualWaveOutControl> control);
  std::shared_ptr<ManualWaveOutControl> Controller() const { return control_; }

  int DeviceCount() override;
  bool DescribeDevice(int index, WaveOutCaps* caps) override;
  bool SetVolume(int index, uint32_t volume) override;
  bool GetVolume(int index, uint32_t* volume) override;
  std::unique_ptr<WaveOutDevice> Open(int index, const WaveFormat& format, WaveOutProc proc,
                                      void* instance) override;

 private:
  std::shared_ptr<ManualWaveOutControl> control_;
};

}  // namespace lyra
