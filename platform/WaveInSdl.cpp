// SDL2 capture backend: one SDL capture device per open; SDL's capture thread hands the
// frames to the callback. Every SDL call runs on the audio worker (platform/SdlAudio.h).
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "platform/SdlAudio.h"
#include "platform/SdlLibrary.h"
#include "platform/WaveIn.h"

namespace lyra {
namespace {

// Every call below runs once SDL's audio is up (or a device of it is open), so SDL is loaded.
const SdlLibrary& Sdl() { return *SdlLibrary::IfLoaded(); }

// A power of two of about 20 ms: small enough for a 50 ms decode to find its frames.
uint16_t CaptureFrames(uint32_t rate) {
  uint32_t frames = 128;
  while (frames * 2 <= rate / 50 && frames < 4096) frames *= 2;
  return static_cast<uint16_t>(frames);
}

// What SDL's capture thread calls into. It outlives the device object when an SDL
// call does not come back in time; Cut makes sure no delivery starts or runs after it.
struct CaptureLink {
  std::mutex m;
  WaveInProc proc = nullptr;
  void* instance = nullptr;

  void Cut() {
    std::lock_guard<std::mutex> g(m);
    proc = nullptr;
  }
  static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
    auto* link = static_cast<CaptureLink*>(userdata);
    std::lock_guard<std::mutex> g(link->m);
    if (link->proc && len >= 4) link->proc(link->instance, stream, static_cast<uint32_t>(len) & ~3u);
  }
};

class SdlWaveInDevice final : public WaveInDevice {
 public:
  SdlWaveInDevice(WaveInProc proc, void* instance) : link_(std::make_shared<CaptureLink>()) {
    link_->proc = proc;
    link_->instance = instance;
  }
  ~SdlWaveInDevice() override { Close(); }

  bool OpenSdl(const std::string& name, bool byName, uint32_t rate) {
    auto dev = std::make_shared<SDL_AudioDeviceID>(0);
    auto link = link_;
    const bool answered = SdlAudioRun([dev, link, name, byName, rate] {
      if (!SdlAudioEnsureInit()) return;
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(rate);
      want.format = AUDIO_S16LSB;
      want.channels = 2;
      want.samples = CaptureFrames(rate);
      want.callback = &CaptureLink::Callback;
      want.userdata = link.get();
      SDL_AudioSpec have{};
      // allowed_changes 0: the frames are always 16-bit stereo at rate; SDL converts.
      *dev = Sdl().OpenAudioDevice(byName ? name.c_str() : nullptr, 1, &want, &have, 0);
      if (*dev) SdlAudioDeviceOpened();
    });
    if (!answered) {
      // Too late for us: close whatever it opens once it does.
      link_->Cut();
      SdlAudioPost([dev, link] {
        if (*dev) {
          Sdl().CloseAudioDevice(*dev);
          SdlAudioDeviceClosed();
        }
      });
      return false;
    }
    dev_ = *dev;
    return dev_ != 0;  // opened paused
  }

  bool Start() override { return SetPaused(0); }
  bool Stop() override { return SetPaused(1); }

  void Close() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (dev_ == 0) return;
    link_->Cut();  // no frame is handed on from here, whatever SDL still does
    const SDL_AudioDeviceID dev = dev_;
    auto link = link_;  // SDL's thread may still touch it until the close is done
    dev_ = 0;
    SdlAudioRun([dev, link] {
      Sdl().CloseAudioDevice(dev);  // joins SDL's capture thread
      SdlAudioDeviceClosed();
    });
  }

 private:
  bool SetPaused(int on) {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (dev_ == 0) return false;
    const SDL_AudioDeviceID dev = dev_;
    return SdlAudioRun([dev, on] { Sdl().PauseAudioDevice(dev, on); });
  }

  std::shared_ptr<CaptureLink> link_;
  std::mutex controlMutex_;  // dev_ and its pause/close
  SDL_AudioDeviceID dev_ = 0;
};

class SdlWaveInBackend final : public WaveInBackend {
 public:
  int DeviceCount() override {
    auto count = std::make_shared<int>(0);
    if (!SdlAudioRun([count] {
          if (SdlAudioEnsureInit()) *count = std::max(Sdl().GetNumAudioDevices(1), 0);
        }))
      return 0;
    return *count;
  }

  bool DescribeDevice(int index, WaveInCaps* caps) override {
    if (!caps || index < 0) return false;
    struct Answer {
      bool ok = false;
      std::string name;
      uint16_t channels = 2;
    };
    auto a = std::make_shared<Answer>();
    if (!SdlAudioRun([a, index] {
          if (!SdlAudioEnsureInit() || index >= Sdl().GetNumAudioDevices(1)) return;
          const char* name = Sdl().GetAudioDeviceName(index, 1);
          if (!name) return;
          a->name = name;
          SDL_AudioSpec spec{};
          if (Sdl().GetAudioDeviceSpec(index, 1, &spec) == 0 && spec.channels > 0)
            a->channels = static_cast<uint16_t>(spec.channels);
          a->ok = true;
        }))
      return false;
    if (!a->ok) return false;
    caps->name = a->name;
    caps->channels = a->channels;
    return true;
  }

  std::unique_ptr<WaveInDevice> Open(int index, uint32_t rate, WaveInProc proc,
                                     void* instance) override {
    if (!proc || rate == 0 || rate > 768000 || index < -1) return nullptr;
    std::string name;
    if (index >= 0) {
      WaveInCaps caps;
      if (!DescribeDevice(index, &caps)) return nullptr;
      name = caps.name;
    }
    auto dev = std::make_unique<SdlWaveInDevice>(proc, instance);
    if (!dev->OpenSdl(name, index >= 0, rate)) return nullptr;
    return dev;
  }
};

}  // namespace

std::unique_ptr<WaveInBackend> CreateSdlWaveInBackend() { return std::make_unique<SdlWaveInBackend>(); }

}  // namespace lyra
