#pragma once
// The wave-out device: queued 16-bit stereo buffers played in order, one done
// notice per finished buffer, pause/restart/reset/close, device volume and the
// device list. Two backends share this interface: SDL2 audio (the real one) and a
// hand-driven one the tests keep (tests/common/WaveOutManual.h).
//
// Thread contract
// ---------------
// * Device operations (Prepare, Unprepare, Write, Pause, Restart, Reset, Close)
//   and backend operations may be called from any thread; a device serialises
//   them itself. They never call the user's callback while holding the device's
//   queue lock, so Write/Prepare never wait for a notice being delivered.
// * The callback (WaveOutProc) runs on "the sound system's notification
//   thread": for SDL that is SDL's audio thread; for the manual backend it is the
//   thread that calls CompleteNext/CompleteAll (or its auto-complete thread). It
//   is also called on the caller's thread from inside WaveOutBackend::Open
//   (kWaveOutOpen), Reset (kWaveOutDone for every queued buffer) and Close
//   (kWaveOutDone for any buffer still queued, then kWaveOutClose).
// * The callback must only store values and signal events. It must not call any
//   device or backend operation and must not destroy the device (a notice-delivery
//   lock is held while it runs; re-entering the device would deadlock). It may
//   take a lock that the callers of the device operations never hold across them;
//   the engine's callback takes none.
// * Done notices are delivered one at a time, in submission order, never
//   concurrently with each other, and each exactly once (by playing, Reset or
//   Close). kWaveOutHeaderDone is set in the header's flags just before its notice
//   is delivered; Unprepare of a header waits until any notice already started
//   for it has returned, so a refilled header is never reported with stale contents.
// * WaveHeader::flags is atomic: the engine may read it without any lock while
//   the notification thread sets the done flag.
// * Locks inside an SDL device: control lock (pause, restart, close), then the
//   callback link's lock, then notice-delivery lock, then queue lock (Write and
//   Prepare take only the queue lock; Unprepare, Reset and the audio callback take
//   the last two, the callback under the link's lock). Every call into SDL's audio
//   API except the callback's status check runs on one worker thread of the
//   backend; callers wait for it at most a fixed bound (2 s) and fail after it.
//   Close hands the SDL device to that worker and returns without waiting for SDL;
//   Pause returns at once, and the device is closed once the pause has played out.
//   No notice is delivered on the worker.
// * A done notice from the SDL backend means played: it comes a few device periods
//   after the buffer's last byte went to SDL, when the server has rendered it; a
//   reset, a close or a lost device return buffers at once. A pause returns none:
//   what SDL already took plays out (and is reported played), and a restart goes on
//   with the first byte not taken, so nothing is lost across a pause.
// * None of these waits can deadlock with a callback that keeps to the rule
//   above, whatever locks the caller of a device operation holds (the engine
//   calls Reset/Close/Unprepare/Write under its outputLock).
//
// Lifetime: the device must be destroyed (or closed) before the callback's
// instance goes away. The destructor closes an open device exactly as Close does,
// notices included. A device may outlive the backend that opened it.
//
// Use in the engine
// -----------------
// The engine owns one std::unique_ptr<WaveOutBackend>, made by
// CreateDefaultWaveOutBackend() (SDL); DEv3u::SetWaveOutBackend replaces it. The engine
// tests hand in a ManualWaveOutBackend and keep its controller
// (ManualWaveOutBackend::Controller()).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace lyra {

// Header flag bits.
constexpr uint32_t kWaveOutHeaderDone = 0x01;      // played (or returned by reset/close)
constexpr uint32_t kWaveOutHeaderPrepared = 0x02;  // Prepare succeeded, not yet unprepared
constexpr uint32_t kWaveOutHeaderInQueue = 0x10;   // written, not yet done

// Notice codes given to the callback.
enum WaveOutMessage : uint32_t {
  kWaveOutOpen = 0x3BB,   // device opened; header is null
  kWaveOutClose = 0x3BC,  // device closed; header is null; nothing follows
  kWaveOutDone = 0x3BD,   // header finished; header is the written WaveHeader
};

constexpr uint16_t kWaveFormatPcm = 1;

// The device format. Only PCM, 2 channels, 16 bits, blockAlign 4,
// avgBytesPerSec = 4 * samplesPerSec, extraSize 0 is accepted.
struct WaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 44100 * 4;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};

// One submission. The caller owns the header and the data; both must stay valid
// and unchanged from Write until the done notice (Reset and Close deliver it for
// whatever is still queued). Not copyable (atomic flags): keep headers in a
// std::unique_ptr<WaveHeader[]> or a std::vector<WaveHeader>(n) made once.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;  // bytes to play (a multiple of 4)
  uintptr_t user = 0;         // caller's value, untouched by the device
  std::atomic<uint32_t> flags{0};
};

class WaveOutDevice;

// Notification function (callback-function mode). header is non-null only for
// kWaveOutDone. See the thread contract above.
using WaveOutProc = void (*)(WaveOutDevice* device, WaveOutMessage message, void* instance,
                             WaveHeader* header);

// Volume word: left level in the low 16 bits, right level in the high 16 bits;
// 0xFFFF = unity gain, 0 = silence. Applied to the samples as level / 65535.
constexpr uint32_t kWaveOutFullVolume = 0xFFFFFFFFu;

// Support flags in WaveOutCaps.
constexpr uint32_t kWaveOutCapsVolume = 0x0004;
constexpr uint32_t kWaveOutCapsLRVolume = 0x0008;

struct WaveOutCaps {
  std::string name;  // UTF-8
  uint16_t channels = 2;
  uint32_t support = kWaveOutCapsVolume | kWaveOutCapsLRVolume;
};

// An open device. All operations return true on success.
class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  // Sets kWaveOutHeaderPrepared. Fails for a null header, or data null with a
  // non-zero length, or a length that is not a multiple of 4. Preparing a
  // prepared header again succeeds.
  virtual bool Prepare(WaveHeader* header) = 0;
  // Clears kWaveOutHeaderPrepared. Harmless (true) for a header never prepared;
  // fails while the header is queued (in-queue flag set).
  virtual bool Unprepare(WaveHeader* header) = 0;
  // Queues a prepared header: clears done, sets in-queue. Fails when the header
  // is not prepared, already queued, or the device is closed. Buffers play in
  // submission order with nothing between them.
  virtual bool Write(WaveHeader* header) = 0;
  // Stops playing, keeps the queue. Pausing a paused device succeeds.
  virtual bool Pause() = 0;
  // Continues a paused device. Restarting a running device succeeds.
  virtual bool Restart() = 0;
  // Stops at once and returns every queued buffer as done, in submission order,
  // on the calling thread before returning. The pause state is kept.
  virtual bool Reset() = 0;
  // Stops the device, returns any buffer still queued as done (in order), then
  // delivers kWaveOutClose on the calling thread. Afterwards only Close (a no-op
  // returning true) and destruction are allowed. Always succeeds.
  virtual bool Close() = 0;

  // Frames per period of the sound system (what one wake-up of the device plays);
  // 0 when the device has none.
  virtual uint32_t PeriodFrames() const { return 0; }
  // True once the device was lost (the sound server went away, the card was
  // unplugged): every queued buffer has been returned as done and Write, Pause and
  // Restart fail from then on. A Restart that cannot reopen a paused device also
  // loses it.
  virtual bool Failed() const { return false; }

 protected:
  WaveOutDevice() = default;
};

// The device system: enumeration, per-device volume, open.
class WaveOutBackend {
 public:
  virtual ~WaveOutBackend() = default;

  // Number of output devices; 0 when there is none or the sound system is missing.
  virtual int DeviceCount() = 0;
  // Capabilities of device index (0 .. DeviceCount() - 1). False for a bad index.
  virtual bool DescribeDevice(int index, WaveOutCaps* caps) = 0;
  // Volume word of device index; -1 = the default device. Kept by the backend
  // across opens and applied live to open devices of that index. False for a
  // bad index or when the sound system is missing.
  virtual bool SetVolume(int index, uint32_t volume) = 0;
  virtual bool GetVolume(int index, uint32_t* volume) = 0;
  // Opens device index (-1 = the default device) for format, running and not
  // paused (a buffer plays as soon as it is written). Delivers kWaveOutOpen to proc on the calling thread before returning.
  // Returns null (no notice) when the sound system, the device or the format is
  // not available.
  virtual std::unique_ptr<WaveOutDevice> Open(int index, const WaveFormat& format,
                                              WaveOutProc proc, void* instance) = 0;

 protected:
  WaveOutBackend() = default;
};

// True when format is the one devices accept (see WaveFormat).
bool IsSupportedWaveFormat(const WaveFormat& format);

// A format record for 16-bit stereo PCM at rate.
WaveFormat MakeStereo16Format(uint32_t rate);

// SDL2 audio. SDL_AUDIODRIVER picks the driver; the audio subsystem is initialised
// on first use, initialised anew before the next open after a failed open or a lost
// device (so a sound server that starts later is found), and released when the last
// backend and device are gone. Rates below 4000 Hz are refused (a device period
// there would hold up a stop for too long).
std::unique_ptr<WaveOutBackend> CreateSdlWaveOutBackend();

// What the engine uses unless a test replaces it: the SDL backend.
std::unique_ptr<WaveOutBackend> CreateDefaultWaveOutBackend();

// What the sound system said about the latest failure to open a device or a lost
// device, in its own words (for example "pulseaudio: Connection refused"); empty
// after a successful open. Any thread.
std::string WaveOutProblem();

// Each new problem is also printed once on stderr ("Lyrabox: sound output: ...")
// unless switched off (a program that prints WaveOutProblem itself); repeats of the
// same problem are not printed again.
void ReportWaveOutProblems(bool toStderr);

// Waits until the device system has finished what it does in the background (SDL
// devices being closed); false when that takes longer than timeoutMs.
bool WaitForWaveOutIdle(uint32_t timeoutMs);

// Frees what the sound system keeps for the calling thread (SDL's per-thread state,
// which SDL frees by itself only for threads it made). A thread of our own that opened
// or closed a device calls it just before it ends.
void ReleaseWaveOutThreadState();

}  // namespace lyra
