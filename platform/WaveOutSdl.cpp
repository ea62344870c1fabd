// SDL2 audio backend: one SDL device per open, fed by a pull callback that copies
// the queued buffers in order.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/SdlAudio.h"
#include "platform/WaveOut.h"

namespace lyra {
namespace {

// One reference on SDL's audio subsystem (SDL counts them). Shared by a backend
// and its devices, so the subsystem outlives every open device whatever the
// destruction order.
class SdlAudioRef {
 public:
  static std::shared_ptr<SdlAudioRef> Acquire() {
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    return std::shared_ptr<SdlAudioRef>(new SdlAudioRef());
  }
  ~SdlAudioRef() {
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioRef(const SdlAudioRef&) = delete;
  SdlAudioRef& operator=(const SdlAudioRef&) = delete;

 private:
  SdlAudioRef() = default;
};

// Volume words by device index, kept across opens; open devices read their slot
// on every callback. Map nodes never move, so a slot pointer stays valid.
class VolumeTable {
 public:
  std::atomic<uint32_t>* Slot(int index) {
    std::lock_guard<std::mutex> g(m_);
    return &slots_.try_emplace(index, kWaveOutFullVolume).first->second;
  }

 private:
  std::mutex m_;
  std::map<int, std::atomic<uint32_t>> slots_;
};

// Power of two (odd sizes crackle on some servers) of about 12 ms: SDL waits two
// callback periods when a device closes, and a stop must not take longer than ~60 ms.
uint16_t CallbackFrames(uint32_t rate) {
  uint32_t frames = 128;
  while (frames * 2 <= rate / 80 && frames < 4096) frames *= 2;
  return static_cast<uint16_t>(frames);
}

// Copies n bytes of 16-bit little-endian stereo, scaling left and right by
// level / 65535 (truncated toward zero). n is a multiple of 4.
void CopyWithGain(uint8_t* dst, const uint8_t* src, size_t n, uint32_t volume) {
  const int32_t left = static_cast<int32_t>(volume & 0xFFFFu);
  const int32_t right = static_cast<int32_t>(volume >> 16);
  if (left == 0xFFFF && right == 0xFFFF) {
    std::memcpy(dst, src, n);
    return;
  }
  for (size_t i = 0; i + 4 <= n; i += 4) {
    for (int c = 0; c < 2; ++c) {
      const int32_t level = c == 0 ? left : right;
      const size_t k = i + 2 * c;
      const int32_t s = static_cast<int16_t>(static_cast<uint16_t>(src[k] | (src[k + 1] << 8)));
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(s * level / 0xFFFF));
      dst[k] = static_cast<uint8_t>(v & 0xFF);
      dst[k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

class SdlWaveOutDevice final : public WaveOutDevice {
 public:
  SdlWaveOutDevice(std::shared_ptr<SdlAudioRef> ref, std::shared_ptr<VolumeTable> volumes,
                   std::atomic<uint32_t>* volume, WaveOutProc proc, void* instance)
      : ref_(std::move(ref)),
        volumes_(std::move(volumes)),
        volume_(volume),
        proc_(proc),
        instance_(instance) {}
  ~SdlWaveOutDevice() override { Close(); }

  // Opens the SDL device; false leaves nothing open.
  bool OpenSdl(const char* name, uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = CallbackFrames(rate);
    want.callback = &SdlWaveOutDevice::AudioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    // allowed_changes 0: the callback always sees exactly this format; SDL
    // converts for devices that lack the rate.
    dev_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (dev_ == 0) {
      closed_ = true;  // nothing to close, no notices
      return false;
    }
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }

  bool Prepare(WaveHeader* h) override {
    if (!h || (h->bufferLength > 0 && !h->data) || h->bufferLength % 4 != 0) return false;
    h->flags.fetch_or(kWaveOutHeaderPrepared);
    return true;
  }

  bool Unprepare(WaveHeader* h) override {
    if (!h) return false;
    // Wait for any notice being delivered (it may be this header's), so the
    // caller cannot refill a header whose notice has not returned yet.
    std::lock_guard<std::mutex> n(notifyMutex_);
    std::lock_guard<std::mutex> g(queueMutex_);
    if (h->flags.load() & kWaveOutHeaderInQueue) return false;
    h->flags.fetch_and(~kWaveOutHeaderPrepared);
    return true;
  }

  bool Write(WaveHeader* h) override {
    if (!h) return false;
    std::lock_guard<std::mutex> g(queueMutex_);
    const uint32_t f = h->flags.load();
    if (closed_ || !(f & kWaveOutHeaderPrepared) || (f & kWaveOutHeaderInQueue)) return false;
    queue_.push_back(h);
    h->flags.store((f & ~kWaveOutHeaderDone) | kWaveOutHeaderInQueue);
    return true;
  }

  bool Pause() override { return SetPaused(1); }
  bool Restart() override { return SetPaused(0); }

  bool Reset() override {
    if (closed_.load()) return false;
    std::lock_guard<std::mutex> n(notifyMutex_);
    size_t count;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      count = queue_.size();
      frontOffset_ = 0;
    }
    DeliverFront(count);
    return true;
  }

  bool Close() override {
    {
      std::lock_guard<std::mutex> c(controlMutex_);
      if (closed_.exchange(true)) return true;
      // Joins SDL's audio thread: no callback runs after this.
      std::lock_guard<std::mutex> g(SdlAudioMutex());
      SDL_CloseAudioDevice(dev_);
    }
    std::lock_guard<std::mutex> n(notifyMutex_);
    size_t count;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      count = queue_.size();
      frontOffset_ = 0;
    }
    DeliverFront(count);
    proc_(this, kWaveOutClose, instance_, nullptr);
    return true;
  }

  void NotifyOpen() { proc_(this, kWaveOutOpen, instance_, nullptr); }

 private:
  bool SetPaused(int on) {
    // Waits for a running callback to return (SDL's device lock), which never
    // waits for anything this thread holds.
    std::lock_guard<std::mutex> c(controlMutex_);
    if (closed_.load()) return false;
    SDL_PauseAudioDevice(dev_, on);
    return true;
  }

  // Pops the first count queued headers and delivers their done notices, one at
  // a time. Caller holds notifyMutex_ (only holders of it pop, so the front
  // entries stay put while the queue lock is dropped around each notice).
  void DeliverFront(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      WaveHeader* h;
      {
        std::lock_guard<std::mutex> g(queueMutex_);
        h = queue_.front();
        queue_.pop_front();
        h->flags.store((h->flags.load() & ~kWaveOutHeaderInQueue) | kWaveOutHeaderDone);
      }
      proc_(this, kWaveOutDone, instance_, h);
    }
  }

  static void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len) {
    static_cast<SdlWaveOutDevice*>(userdata)->Fill(stream, static_cast<size_t>(len));
  }

  // SDL's audio thread. Copies from the queue in order; a buffer that was copied
  // to its end is done. Silence fills what the queue cannot.
  void Fill(uint8_t* out, size_t len) {
    std::lock_guard<std::mutex> n(notifyMutex_);
    const uint32_t volume = volume_->load(std::memory_order_relaxed);
    size_t finished = 0;
    size_t pos = 0;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      while (finished < queue_.size()) {
        WaveHeader* h = queue_[finished];
        const size_t avail = h->bufferLength - frontOffset_;
        const size_t take = std::min(avail, len - pos);
        if (take > 0) CopyWithGain(out + pos, h->data + frontOffset_, take, volume);
        pos += take;
        if (take < avail) {
          frontOffset_ += static_cast<uint32_t>(take);
          break;
        }
        frontOffset_ = 0;
        ++finished;
        if (pos == len) break;
      }
    }
    if (pos < len) std::memset(out + pos, 0, len - pos);
    DeliverFront(finished);
  }

  std::shared_ptr<SdlAudioRef> ref_;
  std::shared_ptr<VolumeTable> volumes_;  // keeps volume_ alive
  std::atomic<uint32_t>* volume_;
  const WaveOutProc proc_;
  void* const instance_;
  SDL_AudioDeviceID dev_ = 0;
  std::mutex controlMutex_;  // SDL pause/close of dev_ against each other
  std::atomic<bool> closed_{false};

  // Lock order: controlMutex_, then SdlAudioMutex(); notifyMutex_, then
  // queueMutex_ (never held together with the first two).
  std::mutex notifyMutex_;   // serialises notices (callback, Reset, Close, Unprepare)
  std::mutex queueMutex_;    // guards queue_ and frontOffset_
  std::deque<WaveHeader*> queue_;
  uint32_t frontOffset_ = 0;  // bytes of queue_.front() already played
};

class SdlWaveOutBackend final : public WaveOutBackend {
 public:
  SdlWaveOutBackend() : volumes_(std::make_shared<VolumeTable>()) {}

  int DeviceCount() override {
    if (!EnsureInit()) return 0;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    return std::max(SDL_GetNumAudioDevices(0), 0);
  }

  bool DescribeDevice(int index, WaveOutCaps* caps) override {
    if (!caps || index < 0 || !EnsureInit()) return false;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    if (index >= SDL_GetNumAudioDevices(0)) return false;
    const char* name = SDL_GetAudioDeviceName(index, 0);
    if (!name) return false;
    caps->name = name;
    caps->channels = 2;
    caps->support = kWaveOutCapsVolume | kWaveOutCapsLRVolume;
    return true;
  }

  bool SetVolume(int index, uint32_t volume) override {
    if (!ValidIndex(index)) return false;
    volumes_->Slot(index)->store(volume);
    return true;
  }

  bool GetVolume(int index, uint32_t* volume) override {
    if (!volume || !ValidIndex(index)) return false;
    *volume = volumes_->Slot(index)->load();
    return true;
  }

  std::unique_ptr<WaveOutDevice> Open(int index, const WaveFormat& format, WaveOutProc proc,
                                      void* instance) override {
    if (!proc || !IsSupportedWaveFormat(format) || index < -1 || !EnsureInit()) return nullptr;
    std::string name;
    if (index >= 0) {
      std::lock_guard<std::mutex> g(SdlAudioMutex());
      const char* n = index < SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(index, 0) : nullptr;
      if (!n) return nullptr;
      name = n;
    }
    auto dev = std::make_unique<SdlWaveOutDevice>(ref_, volumes_, volumes_->Slot(index), proc,
                                                  instance);
    if (!dev->OpenSdl(index >= 0 ? name.c_str() : nullptr, format.samplesPerSec)) return nullptr;
    dev->NotifyOpen();
    return dev;
  }

 private:
  // Takes the subsystem reference on first use; retried while it fails, as a
  // sound server may come up later.
  bool EnsureInit() {
    std::lock_guard<std::mutex> g(initMutex_);
    if (!ref_) ref_ = SdlAudioRef::Acquire();
    return ref_ != nullptr;
  }

  bool ValidIndex(int index) {
    if (index < -1 || !EnsureInit()) return false;
    if (index == -1) return true;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    return index < SDL_GetNumAudioDevices(0);
  }

  std::mutex initMutex_;  // guards ref_
  std::shared_ptr<SdlAudioRef> ref_;
  std::shared_ptr<VolumeTable> volumes_;
};

}  // namespace

void ReleaseWaveOutThreadState() { SDL_TLSCleanup(); }

std::unique_ptr<WaveOutBackend> CreateSdlWaveOutBackend() {
  return std::make_unique<SdlWaveOutBackend>();
}

}  // namespace lyra
