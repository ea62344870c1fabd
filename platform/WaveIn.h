#pragma once
// The wave-in device: the sound card's input as 16-bit stereo frames at a chosen rate,
// handed in order to a callback as they are captured, and the list of input devices.
// Real backends: the sound server's record stream (PulseAudio's client library, which
// PipeWire's pulse server serves too) and SDL2's capture API (SDL converts from what the
// device has). Under the `disk` driver SDL reads the "captured" frames from
// SDL_DISKAUDIOFILEIN in real time (silence after its end); under `dummy` it captures
// silence.
//
// Thread contract
// ---------------
// * Backend and device operations may be called from any thread, one at a time per
//   device. The SDL backend's Open, Start, Stop and Close go through the process-wide
//   SDL worker (platform/SdlAudio.h); the server backend's Stop and Close join its
//   reader thread.
// * The callback (WaveInProc) runs on the sound system's capture thread (the server
//   backend's reader), never while the caller's Open/Start/Stop/Close holds the SDL
//   worker, never concurrently with itself,
//   and never after Close (or the device's destruction) has returned. It may take a lock
//   of its own that no caller holds across a device operation; it must not call into
//   the device.
#include <cstdint>
#include <memory>
#include <string>

namespace lyra {

// Called with whole frames (bytes is a multiple of 4).
using WaveInProc = void (*)(void* instance, const uint8_t* frames, uint32_t bytes);

struct WaveInCaps {
  std::string name;  // UTF-8
  uint16_t channels = 2;
};

class WaveInDevice {
 public:
  virtual ~WaveInDevice() = default;  // closes as Close does
  WaveInDevice(const WaveInDevice&) = delete;
  WaveInDevice& operator=(const WaveInDevice&) = delete;

  // Starts or stops capturing; a stopped device delivers nothing and drops what the
  // sound system held. Starting a started device succeeds, as does stopping a stopped one.
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual void Close() = 0;

 protected:
  WaveInDevice() = default;
};

class WaveInBackend {
 public:
  virtual ~WaveInBackend() = default;
  // Number of input devices; 0 when there is none or the sound system is missing.
  virtual int DeviceCount() = 0;
  virtual bool DescribeDevice(int index, WaveInCaps* caps) = 0;
  // Opens device index (-1 = the default input) for 16-bit stereo at rate, stopped.
  // Null when the sound system, the device or the rate is not available.
  virtual std::unique_ptr<WaveInDevice> Open(int index, uint32_t rate, WaveInProc proc,
                                             void* instance) = 0;

 protected:
  WaveInBackend() = default;
};

// SDL2 capture; the audio subsystem is initialised on first use and released when the
// backend and every device it opened are gone.
std::unique_ptr<WaveInBackend> CreateSdlWaveInBackend();

// Capture through the sound server's client library (PulseAudio's protocol, which
// PipeWire's pulse server speaks too): a record stream at the asked rate, converted by
// the server. Its callback runs on a reader thread of the device. Opens fail when no
// server answers.
std::unique_ptr<WaveInBackend> CreatePulseWaveInBackend();

// What the engine records from: the server's client library when SDL would use that
// server (SDL_AUDIODRIVER unset, pulseaudio or pipewire) and one answers, since SDL's
// own capture there can come back empty or spliced; SDL's capture otherwise (the
// sound card, the disk and dummy drivers).
std::unique_ptr<WaveInBackend> CreateDefaultWaveInBackend();

}  // namespace lyra
