/*
 * Hands queued wave buffers to a caller's sink instead of a sound card, with no pacing by sample
 * rate. A backend with one device checks the format, builds the device and sends the open notice.
 * From then on Write appends headers to a queue, and the device's own thread takes them off one by
 * one, calls the sink and delivers the done notice. Reset and Close return what is left without
 * passing it to the sink.
 */
#include "platform/WaveOutCapture.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lyra {
namespace {

class CaptureDevice final : public WaveOutDevice {
 public:
  CaptureDevice(const CaptureSink& sink, WaveOutProc proc, void* instance)
      : sink_(sink), proc_(proc), instance_(instance) {
    // Started in the body, when every member is already constructed. The queue is still empty, so
    // the thread sleeps and no done notice can precede the open notice.
    thread_ = std::thread(&CaptureDevice::Run, this);
  }
  ~CaptureDevice() override { Close(); }

  bool Prepare(WaveHeader* h) override {
    if (!h || (!h->data && h->bufferLength) || h->bufferLength % 4) return false;
    std::lock_guard<std::mutex> lk(mutex_);
    h->flags.fetch_or(kWaveOutHeaderPrepared);
    return true;
  }
  bool Unprepare(WaveHeader* h) override {
    if (!h) return false;
    std::lock_guard<std::mutex> notice(notifyMutex_);  // a notice in flight ends first
    std::lock_guard<std::mutex> lk(mutex_);
    if (h->flags.load() & kWaveOutHeaderInQueue) return false;
    h->flags.fetch_and(~kWaveOutHeaderPrepared);
    return true;
  }
  bool Write(WaveHeader* h) override {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!h || closed_ || !(h->flags.load() & kWaveOutHeaderPrepared) ||
        (h->flags.load() & kWaveOutHeaderInQueue))
      return false;
    h->flags.fetch_and(~kWaveOutHeaderDone);
    h->flags.fetch_or(kWaveOutHeaderInQueue);
    queue_.push_back(h);
    changed_.notify_all();
    return true;
  }
  bool Pause() override { return SetPaused(true); }
  bool Restart() override { return SetPaused(false); }
  bool Reset() override {
    std::lock_guard<std::mutex> notice(notifyMutex_);
    std::deque<WaveHeader*> returned;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      returned.swap(queue_);
    }
    // The queue lock is free here, so Write does not wait for these callbacks. The notice lock is
    // still held, which puts a buffer already in the sink ahead of them.
    for (WaveHeader* h : returned) Deliver(h);
    return true;
  }
  bool Close() override {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      if (closed_) return true;
      closed_ = true;
      changed_.notify_all();
    }
    // Joined without the queue lock, which Run needs to see closed_. Only after the join does
    // Reset return the leftovers, so the close notice comes last.
    if (thread_.joinable()) thread_.join();
    Reset();
    proc_(this, kWaveOutClose, instance_, nullptr);
    return true;
  }

 private:
  // A pause holds back the queue only; a buffer already taken still reaches the sink and is
  // reported done.
  bool SetPaused(bool paused) {
    std::lock_guard<std::mutex> lk(mutex_);
    paused_ = paused;
    changed_.notify_all();
    return true;
  }
  // Caller holds notifyMutex_ but not mutex_. Done is set before in-queue is cleared, so flags go
  // 0x12, 0x13, 0x03 and a reader never finds both bits clear.
  void Deliver(WaveHeader* h) {
    h->flags.fetch_or(kWaveOutHeaderDone);
    h->flags.fetch_and(~kWaveOutHeaderInQueue);
    proc_(this, kWaveOutDone, instance_, h);
  }
  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait(lk, [this] { return closed_ || (!queue_.empty() && !paused_); });
        if (closed_) return;
      }
      // Taken before the pop and kept through the notice, so Reset cannot return later buffers
      // ahead of this one.
      std::lock_guard<std::mutex> notice(notifyMutex_);
      WaveHeader* h = nullptr;
      {
        std::lock_guard<std::mutex> lk(mutex_);
        if (queue_.empty() || paused_) continue;  // a reset took it meanwhile
        h = queue_.front();
        queue_.pop_front();
      }
      // After the first false the sink is not called again for this device.
      if (sinkOk_) sinkOk_ = sink_(h->data, h->bufferLength);
      Deliver(h);
    }
  }

  CaptureSink sink_;
  WaveOutProc proc_;
  void* instance_;
  bool sinkOk_ = true;  // the device's thread only
  // Lock order: notifyMutex_ before mutex_.
  std::mutex notifyMutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WaveHeader*> queue_;
  bool paused_ = false;
  bool closed_ = false;
  std::thread thread_;
};

class CaptureBackend final : public WaveOutBackend {
 public:
  explicit CaptureBackend(CaptureSink sink) : sink_(std::move(sink)) {}
  int DeviceCount() override { return 1; }
  bool DescribeDevice(int index, WaveOutCaps* caps) override {
    if (index != 0 || !caps) return false;
    caps->name = "Capture";
    return true;
  }
  bool SetVolume(int index, uint32_t volume) override {
    // -1 and 0 name the same device and share one volume word. It is only stored: the sink gets
    // the samples unscaled.
    if (index < -1 || index > 0) return false;
    volume_ = volume;
    return true;
  }
  bool GetVolume(int index, uint32_t* volume) override {
    if (index < -1 || index > 0 || !volume) return false;
    *volume = volume_;
    return true;
  }
  std::unique_ptr<WaveOutDevice> Open(int index, const WaveFormat& format, WaveOutProc proc,
                                      void* instance) override {
    if (index < -1 || index > 0 || !proc || !IsSupportedWaveFormat(format)) return nullptr;
    auto device = std::make_unique<CaptureDevice>(sink_, proc, instance);
    proc(device.get(), kWaveOutOpen, instance, nullptr);
    return device;
  }

 private:
  CaptureSink sink_;  // each device keeps a copy: a device may outlive its backend
  uint32_t volume_ = kWaveOutFullVolume;
};

}  // namespace

std::unique_ptr<WaveOutBackend> CreateCaptureWaveOutBackend(CaptureSink sink) {
  return std::make_unique<CaptureBackend>(std::move(sink));
}

}  // namespace lyra
