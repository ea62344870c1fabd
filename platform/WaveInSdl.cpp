// SDL2 capture backend: one SDL capture device per open; SDL's capture thread hands the
// frames to the callback.
#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/SdlAudio.h"
#include "platform/WaveIn.h"

namespace lyra {
namespace {

// One reference on SDL's audio subsystem, shared by a backend and its devices.
class SdlCaptureRef {
 public:
  static std::shared_ptr<SdlCaptureRef> Acquire() {
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    return std::shared_ptr<SdlCaptureRef>(new SdlCaptureRef());
  }
  ~SdlCaptureRef() {
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlCaptureRef(const SdlCaptureRef&) = delete;
  SdlCaptureRef& operator=(const SdlCaptureRef&) = delete;

 private:
  SdlCaptureRef() = default;
};

// A power of two of about 20 ms: small enough for a 50 ms decode to find its frames.
uint16_t CaptureFrames(uint32_t rate) {
  uint32_t frames = 128;
  while (frames * 2 <= rate / 50 && frames < 4096) frames *= 2;
  return static_cast<uint16_t>(frames);
}

class SdlWaveInDevice final : public WaveInDevice {
 public:
  SdlWaveInDevice(std::shared_ptr<SdlCaptureRef> ref, WaveInProc proc, void* instance)
      : ref_(std::move(ref)), proc_(proc), instance_(instance) {}
  ~SdlWaveInDevice() override { Close(); }

  bool OpenSdl(const char* name, uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = CaptureFrames(rate);
    want.callback = &SdlWaveInDevice::CaptureCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    // allowed_changes 0: the frames are always 16-bit stereo at rate; SDL converts.
    dev_ = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    return dev_ != 0;  // opened paused
  }

  bool Start() override { return SetPaused(0); }
  bool Stop() override { return SetPaused(1); }

  void Close() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (dev_ == 0) return;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    SDL_CloseAudioDevice(dev_);  // joins SDL's capture thread: no callback after this
    dev_ = 0;
  }

 private:
  bool SetPaused(int on) {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (dev_ == 0) return false;
    // Waits for a running callback to return (SDL's device lock).
    SDL_PauseAudioDevice(dev_, on);
    return true;
  }

  static void SDLCALL CaptureCallback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlWaveInDevice*>(userdata);
    if (len >= 4) self->proc_(self->instance_, stream, static_cast<uint32_t>(len) & ~3u);
  }

  std::shared_ptr<SdlCaptureRef> ref_;
  const WaveInProc proc_;
  void* const instance_;
  std::mutex controlMutex_;  // dev_ and its pause/close; then SdlAudioMutex()
  SDL_AudioDeviceID dev_ = 0;
};

class SdlWaveInBackend final : public WaveInBackend {
 public:
  int DeviceCount() override {
    if (!EnsureInit()) return 0;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    return std::max(SDL_GetNumAudioDevices(1), 0);
  }

  bool DescribeDevice(int index, WaveInCaps* caps) override {
    if (!caps || index < 0 || !EnsureInit()) return false;
    std::lock_guard<std::mutex> g(SdlAudioMutex());
    if (index >= SDL_GetNumAudioDevices(1)) return false;
    const char* name = SDL_GetAudioDeviceName(index, 1);
    if (!name) return false;
    caps->name = name;
    SDL_AudioSpec spec{};
    caps->channels = SDL_GetAudioDeviceSpec(index, 1, &spec) == 0 && spec.channels > 0
                         ? static_cast<uint16_t>(spec.channels)
                         : 2;
    return true;
  }

  std::unique_ptr<WaveInDevice> Open(int index, uint32_t rate, WaveInProc proc,
                                     void* instance) override {
    if (!proc || rate == 0 || rate > 768000 || index < -1 || !EnsureInit()) return nullptr;
    std::string name;
    if (index >= 0) {
      std::lock_guard<std::mutex> g(SdlAudioMutex());
      const char* n = index < SDL_GetNumAudioDevices(1) ? SDL_GetAudioDeviceName(index, 1) : nullptr;
      if (!n) return nullptr;
      name = n;
    }
    auto dev = std::make_unique<SdlWaveInDevice>(ref_, proc, instance);
    if (!dev->OpenSdl(index >= 0 ? name.c_str() : nullptr, rate)) return nullptr;
    return dev;
  }

 private:
  bool EnsureInit() {
    std::lock_guard<std::mutex> g(initMutex_);
    if (!ref_) ref_ = SdlCaptureRef::Acquire();
    return ref_ != nullptr;
  }

  std::mutex initMutex_;
  std::shared_ptr<SdlCaptureRef> ref_;
};

}  // namespace

std::unique_ptr<WaveInBackend> CreateSdlWaveInBackend() { return std::make_unique<SdlWaveInBackend>(); }

}  // namespace lyra
