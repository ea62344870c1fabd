/*
 * Simulates a wave-out device whose buffers finish on command, so the code feeding it can be
 * tested without sound hardware. The backend opens a device, the device and backend share one
 * control object, and the control holds the queue, the failure switches and the counters. Write
 * puts a header at the back of the queue; completing, resetting, losing or closing takes headers
 * from the front and reports each through the callback given to Open. notifyMutex_ is taken before
 * mutex_, and mutex_ is released before a callback runs.
 */
#include "common/WaveOutManual.h"

#include <algorithm>
#include <chrono>

namespace lyra {

class ManualWaveOutDevice final : public WaveOutDevice {
 public:
  ManualWaveOutDevice(std::shared_ptr<ManualWaveOutControl> control, WaveOutProc proc,
                      void* instance)
      : c_(std::move(control)), proc_(proc), instance_(instance) {}
  ~ManualWaveOutDevice() override { Close(); }

  bool Prepare(WaveHeader* h) override {
    // An empty header may have null data, but a filled one may not. The length must be a multiple
    // of 4: 8 passes, 6 is refused.
    if (!h || (h->bufferLength > 0 && !h->data) || h->bufferLength % 4 != 0) return false;
    {
      std::lock_guard<std::mutex> g(c_->mutex_);
      if (c_->prepareFails_) return false;
    }
    h->flags.fetch_or(kWaveOutHeaderPrepared);
    return true;
  }

  bool Unprepare(WaveHeader* h) override {
    if (!h) return false;
    // Waits for a notice in progress, so a header already marked done is not unprepared while its
    // callback still runs. For the same reason this must not be called from inside a done
    // callback, which runs with this mutex held.
    std::lock_guard<std::mutex> n(c_->notifyMutex_);
    std::lock_guard<std::mutex> g(c_->mutex_);
    if (h->flags.load() & kWaveOutHeaderInQueue) return false;
    h->flags.fetch_and(~kWaveOutHeaderPrepared);
    return true;
  }

  bool Write(WaveHeader* h) override {
    if (!h) return false;
    std::lock_guard<std::mutex> g(c_->mutex_);
    const uint32_t f = h->flags.load();
    if (closed_ || c_->writeFails_ || c_->lost_ || !(f & kWaveOutHeaderPrepared) ||
        (f & kWaveOutHeaderInQueue))
      return false;
    c_->queue_.push_back(h);
    // Copies the bytes now, because the caller may refill the buffer once it is done.
    c_->submitted_.emplace_back(h->data, h->data + h->bufferLength);
    // Clears a done flag left from an earlier round and keeps the prepared flag, so the same
    // header can be written again without a new Prepare.
    h->flags.store((f & ~kWaveOutHeaderDone) | kWaveOutHeaderInQueue);
    c_->changed_.notify_all();
    return true;
  }

  bool Pause() override { return SetPaused(true); }
  bool Restart() override { return SetPaused(false); }

  bool Reset() override {
    std::lock_guard<std::mutex> n(c_->notifyMutex_);
    {
      std::lock_guard<std::mutex> g(c_->mutex_);
      if (closed_) return false;
      ++c_->resetCount_;
    }
    // Drains even while paused. The block above has to release mutex_ first, since each completion
    // locks it again.
    while (c_->CompleteFrontLocked(true)) {
    }
    return true;
  }

  bool Close() override {
    std::lock_guard<std::mutex> n(c_->notifyMutex_);
    {
      std::lock_guard<std::mutex> g(c_->mutex_);
      if (closed_) return true;
      // Set before the drain so that a Write from a done callback fails; otherwise a callback that
      // requeues its buffer could keep the loop below running.
      closed_ = true;
    }
    while (c_->CompleteFrontLocked(true)) {
    }
    {
      std::lock_guard<std::mutex> g(c_->mutex_);
      // Cleared only after the drain, because completion stops as soon as no device is registered.
      // From here on the backend accepts another Open.
      c_->device_ = nullptr;
      c_->paused_ = false;
    }
    proc_(this, kWaveOutClose, instance_, nullptr);
    // Counted after the notice, so a test that waits for the count sees its effects.
    std::lock_guard<std::mutex> g(c_->mutex_);
    ++c_->closeCount_;
    c_->changed_.notify_all();
    return true;
  }

  void Notify(WaveOutMessage m, WaveHeader* h) { proc_(this, m, instance_, h); }

  bool Failed() const override {
    std::lock_guard<std::mutex> g(c_->mutex_);
    return c_->lost_;
  }

 private:
  bool SetPaused(bool on) {
    std::lock_guard<std::mutex> g(c_->mutex_);
    if (closed_ || c_->pauseFails_) return false;
    c_->paused_ = on;
    // Wakes the auto-complete thread, which sleeps while the device is paused.
    c_->changed_.notify_all();
    return true;
  }

  // Shared ownership keeps the control, and the mutexes Close needs, alive until the device is
  // destroyed.
  const std::shared_ptr<ManualWaveOutControl> c_;
  const WaveOutProc proc_;
  void* const instance_;
  bool closed_ = false;  // guarded by c_->mutex_
};

ManualWaveOutControl::ManualWaveOutControl() = default;

// Joins the thread first, since destroying a joinable std::thread terminates the program.
ManualWaveOutControl::~ManualWaveOutControl() { StopAutoComplete(); }

void ManualWaveOutControl::SetOpenFails(bool f) {
  std::lock_guard<std::mutex> g(mutex_);
  openFails_ = f;
}
void ManualWaveOutControl::SetPrepareFails(bool f) {
  std::lock_guard<std::mutex> g(mutex_);
  prepareFails_ = f;
}
void ManualWaveOutControl::SetWriteFails(bool f) {
  std::lock_guard<std::mutex> g(mutex_);
  writeFails_ = f;
}
void ManualWaveOutControl::SetVolumeFails(bool f) {
  std::lock_guard<std::mutex> g(mutex_);
  volumeFails_ = f;
}
void ManualWaveOutControl::SetPauseFails(bool f) {
  std::lock_guard<std::mutex> g(mutex_);
  pauseFails_ = f;
}
void ManualWaveOutControl::SetDevices(std::vector<std::string> names) {
  std::lock_guard<std::mutex> g(mutex_);
  devices_ = std::move(names);
}

// "Locked" refers to notifyMutex_ only; mutex_ must be free on entry because it is taken here
// twice, before and after the notice.
bool ManualWaveOutControl::CompleteFrontLocked(bool ignorePause) {
  WaveHeader* h;
  ManualWaveOutDevice* dev;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!device_ || queue_.empty() || (paused_ && !ignorePause)) return false;
    h = queue_.front();
    queue_.erase(queue_.begin());
    // Remains valid after mutex_ is released: the destructor goes through Close, which waits for
    // the notifyMutex_ held by the caller.
    dev = device_;
    h->flags.store((h->flags.load() & ~kWaveOutHeaderInQueue) | kWaveOutHeaderDone);
  }
  // Runs without mutex_, so the callback can call Write and requeue the header it has just
  // received.
  dev->Notify(kWaveOutDone, h);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Counted after the callback returns, so a test that sees the new count also sees the
    // callback's effects.
    ++completed_;
    changed_.notify_all();
  }
  return true;
}

bool ManualWaveOutControl::CompleteNext() {
  std::lock_guard<std::mutex> n(notifyMutex_);
  return CompleteFrontLocked(false);
}

void ManualWaveOutControl::Lose() {
  std::lock_guard<std::mutex> n(notifyMutex_);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Set before the drain, so callbacks cannot requeue what is being returned. Nothing resets it.
    lost_ = true;
  }
  while (CompleteFrontLocked(true)) {
  }
}

// Holds the notice lock for the whole run and also finishes buffers that callbacks write
// meanwhile: with 3 queued and one of them rewritten once, it returns 4.
size_t ManualWaveOutControl::CompleteAll() {
  std::lock_guard<std::mutex> n(notifyMutex_);
  size_t k = 0;
  while (CompleteFrontLocked(false)) ++k;
  return k;
}

void ManualWaveOutControl::StartAutoComplete() {
  std::lock_guard<std::mutex> g(mutex_);
  // A second start while the thread exists does nothing.
  if (autoThread_.joinable()) return;
  autoStop_ = false;
  autoThread_ = std::thread([this] { AutoCompleteLoop(); });
}

void ManualWaveOutControl::StopAutoComplete() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(mutex_);
    autoStop_ = true;
    changed_.notify_all();
    // Moved out so the join happens without mutex_, which the loop needs in order to see
    // autoStop_. Must not run on the auto-complete thread itself, as a thread cannot join itself.
    t = std::move(autoThread_);
  }
  if (t.joinable()) t.join();
}

void ManualWaveOutControl::AutoCompleteLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(mutex_);
      changed_.wait(g, [&] { return autoStop_ || (device_ && !queue_.empty() && !paused_); });
      if (autoStop_) return;
    }
    // Called after mutex_ is released to keep the lock order. The state may have changed in
    // between, so CompleteAll checks it again.
    CompleteAll();
  }
}

bool ManualWaveOutControl::IsOpen() const {
  std::lock_guard<std::mutex> g(mutex_);
  return device_ != nullptr;
}
bool ManualWaveOutControl::IsPaused() const {
  std::lock_guard<std::mutex> g(mutex_);
  return paused_;
}
size_t ManualWaveOutControl::QueuedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return queue_.size();
}
size_t ManualWaveOutControl::OpenCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return openCount_;
}
size_t ManualWaveOutControl::CloseCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return closeCount_;
}
size_t ManualWaveOutControl::ResetCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return resetCount_;
}
size_t ManualWaveOutControl::CompletedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return completed_;
}
int ManualWaveOutControl::LastDeviceIndex() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lastIndex_;
}
WaveFormat ManualWaveOutControl::LastFormat() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lastFormat_;
}
uint32_t ManualWaveOutControl::Volume(int index) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [i, v] : volumes_)
    if (i == index) return v;
  return kWaveOutFullVolume;
}
std::vector<std::vector<uint8_t>> ManualWaveOutControl::Submitted() const {
  std::lock_guard<std::mutex> g(mutex_);
  return submitted_;
}
size_t ManualWaveOutControl::SubmittedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return submitted_.size();
}
// WaitForSubmitted counts from zero again after this.
void ManualWaveOutControl::ClearSubmitted() {
  std::lock_guard<std::mutex> g(mutex_);
  submitted_.clear();
}

// Evaluates pred with mutex_ held, so pred must read the fields directly; calling a locking getter
// such as QueuedCount would deadlock. A condition that already holds returns true at once.
template <class Pred>
bool ManualWaveOutControl::WaitUntil(uint32_t timeoutMs, Pred pred) const {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), pred);
}

// Looks at the queue's present length, which falls again as buffers finish, unlike the open and
// close counts, which only grow.
bool ManualWaveOutControl::WaitForQueued(size_t n, uint32_t ms) const {
  return WaitUntil(ms, [&] { return queue_.size() >= n; });
}
bool ManualWaveOutControl::WaitForSubmitted(size_t n, uint32_t ms) const {
  return WaitUntil(ms, [&] { return submitted_.size() >= n; });
}
bool ManualWaveOutControl::WaitForOpenCount(size_t n, uint32_t ms) const {
  return WaitUntil(ms, [&] { return openCount_ >= n; });
}
bool ManualWaveOutControl::WaitForCloseCount(size_t n, uint32_t ms) const {
  return WaitUntil(ms, [&] { return closeCount_ >= n; });
}

ManualWaveOutBackend::ManualWaveOutBackend()
    : ManualWaveOutBackend(std::make_shared<ManualWaveOutControl>()) {}

// The control must not be null, as the methods dereference it unchecked.
ManualWaveOutBackend::ManualWaveOutBackend(std::shared_ptr<ManualWaveOutControl> control)
    : control_(std::move(control)) {}

int ManualWaveOutBackend::DeviceCount() {
  std::lock_guard<std::mutex> g(control_->mutex_);
  return static_cast<int>(control_->devices_.size());
}

bool ManualWaveOutBackend::DescribeDevice(int index, WaveOutCaps* caps) {
  std::lock_guard<std::mutex> g(control_->mutex_);
  // Index -1 is refused here, though Open and the volume calls accept it.
  if (!caps || index < 0 || index >= static_cast<int>(control_->devices_.size())) return false;
  caps->name = control_->devices_[index];
  caps->channels = 2;
  caps->support = kWaveOutCapsVolume | kWaveOutCapsLRVolume;
  return true;
}

bool ManualWaveOutBackend::SetVolume(int index, uint32_t volume) {
  std::lock_guard<std::mutex> g(control_->mutex_);
  auto& c = *control_;
  if (c.volumeFails_ || index < -1 || index >= static_cast<int>(c.devices_.size())) return false;
  for (auto& [i, v] : c.volumes_) {
    if (i == index) {
      v = volume;
      return true;
    }
  }
  // First volume for this index. -1 gets an entry of its own, separate from device 0.
  c.volumes_.emplace_back(index, volume);
  return true;
}

bool ManualWaveOutBackend::GetVolume(int index, uint32_t* volume) {
  {
    // Scoped so the lock is released before Volume, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> g(control_->mutex_);
    auto& c = *control_;
    if (!volume || c.volumeFails_ || index < -1 || index >= static_cast<int>(c.devices_.size()))
      return false;
  }
  *volume = control_->Volume(index);
  return true;
}

std::unique_ptr<WaveOutDevice> ManualWaveOutBackend::Open(int index, const WaveFormat& format,
                                                          WaveOutProc proc, void* instance) {
  std::unique_ptr<ManualWaveOutDevice> dev;
  {
    std::lock_guard<std::mutex> g(control_->mutex_);
    auto& c = *control_;
    if (!proc || c.openFails_ || c.device_ || !IsSupportedWaveFormat(format) || index < -1 ||
        index >= static_cast<int>(c.devices_.size()))
      return nullptr;
    dev = std::make_unique<ManualWaveOutDevice>(control_, proc, instance);
    // A non-owning pointer, which the device's Close sets back to null; until then further opens
    // fail.
    c.device_ = dev.get();
    c.paused_ = false;
    c.queue_.clear();
    c.lastIndex_ = index;
    c.lastFormat_ = format;
  }
  // Sent after mutex_ is released, so the callback may query the control. The open is counted
  // afterwards, so WaitForOpenCount returns once the notice has been handled.
  dev->Notify(kWaveOutOpen, nullptr);
  std::lock_guard<std::mutex> g(control_->mutex_);
  ++control_->openCount_;
  control_->changed_.notify_all();
  return dev;
}

}  // namespace lyra
