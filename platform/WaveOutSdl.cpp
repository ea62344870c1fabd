// SDL2 audio backend: SDL devices fed by a pull callback that copies the queued
// buffers in order. Every call into SDL's audio API (init, quit, open, close, the
// device list) runs on one worker thread of ours, so none of them can hold up a
// caller for longer than a fixed bound, whatever the sound system does.
#include <SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/SdlAudio.h"
#include "platform/SdlLibrary.h"
#include "platform/WaveOut.h"

namespace lyra {
namespace {

// Every call below runs once SDL's audio is up (or a device of it is open), so SDL is loaded.
const SdlLibrary& Sdl() { return *SdlLibrary::IfLoaded(); }

using std::chrono::milliseconds;

// An open or a device query that takes longer than this is a sound system that
// hangs (a D-Bus autolaunch, a stuck server): give up and report it.
constexpr milliseconds kSdlAnswerBound{2000};

// A buffer counts as played once SDL has asked for this many more periods after its
// last byte went out: by then the server has rendered it (SDL hands over one period
// at a time and the server holds less than one more).
constexpr uint64_t kPlayedAfterPeriods = 2;

// How long a closed device's SDL close waits for an open to go first.
constexpr milliseconds kCloseDelay{250};

// How many periods the device waits, at the start or after running dry, for a whole
// period of sound before it plays what it has (the end of a stream is shorter).
constexpr uint32_t kPrimePeriods = 2;

// --- what the sound system said last -------------------------------------------------

class ProblemBoard {
 public:
  // Never destroyed: SDL's threads may still report while the process exits.
  static ProblemBoard& Get() {
    static ProblemBoard* board = new ProblemBoard();
    return *board;
  }
  void Set(const std::string& text) {
    bool print = false;
    {
      std::lock_guard<std::mutex> g(m_);
      if (text == text_) return;
      text_ = text;
      print = report_ && !text.empty() && text != printed_;
      if (print) printed_ = text;
    }
    // Once per new problem, never per retry.
    if (print) std::fprintf(stderr, "Lyrabox: sound output: %s\n", text.c_str());
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    text_.clear();
    printed_.clear();  // the same trouble coming back later is news again
  }
  std::string Text() {
    std::lock_guard<std::mutex> g(m_);
    return text_;
  }
  void SetReport(bool on) {
    std::lock_guard<std::mutex> g(m_);
    report_ = on;
  }
  void SetAlsaNote(const char* note) {
    std::lock_guard<std::mutex> g(m_);
    alsaNote_ = note;
  }
  std::string TakeAlsaNote() {
    std::lock_guard<std::mutex> g(m_);
    std::string s;
    s.swap(alsaNote_);
    return s;
  }

 private:
  std::mutex m_;
  std::string text_, printed_, alsaNote_;
  bool report_ = true;
};

// ALSA prints every failed probe to stderr (several lines per try when there is no
// card). Its error hook is process-wide and lives as long as the library is loaded,
// so the library is pinned and the lines are kept as a note instead.
void QuietAlsa(const char*, int, const char*, int, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  ProblemBoard::Get().SetAlsaNote(text);
}

void SilenceAlsa() {
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(&QuietAlsa);
}

bool ContainsNoCase(const std::string& text, const std::string& word) {
  auto lower = [](std::string v) {
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  return lower(text).find(lower(word)) != std::string::npos;
}

// --- the worker thread that makes every SDL audio call -----------------------------------

class SdlWorker {
 public:
  // Never destroyed: at exit it may still be inside SDL, which must not be joined.
  static SdlWorker& Get() {
    static SdlWorker* worker = new SdlWorker();
    return *worker;
  }

  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> g(m_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }

  // Runs task on the worker and waits for it; false when it has not finished within
  // the bound (it still runs later, so it must own what it touches).
  bool Run(std::function<void()> task, milliseconds bound = kSdlAnswerBound) {
    auto done = std::make_shared<Completion>();
    Post([task = std::move(task), done] {
      task();
      std::lock_guard<std::mutex> g(done->m);
      done->finished = true;
      done->cv.notify_all();
    });
    std::unique_lock<std::mutex> l(done->m);
    if (done->cv.wait_for(l, bound, [&] { return done->finished; })) return true;
    l.unlock();
    ProblemBoard::Get().Set("the sound system did not answer within " +
                            std::to_string(bound.count()) + " ms");
    return false;
  }

  // A device's close, run a little later: SDL's close waits two periods for the
  // device's thread (a fifth of a second at 44.1 kHz), and an open that comes meanwhile
  // (the next file at another rate) goes first instead of waiting behind it. The
  // device's callback is cut off already: it streams silence until then.
  void PostClose(std::function<void()> close) {
    std::lock_guard<std::mutex> g(m_);
    closes_.push_back({std::chrono::steady_clock::now() + kCloseDelay, std::move(close)});
    cv_.notify_all();
  }

  bool WaitIdle(milliseconds bound) {
    std::unique_lock<std::mutex> l(m_);
    flushCloses_ = true;  // whoever waits for the end need not wait for the delay
    cv_.notify_all();
    const bool idle = cv_.wait_for(l, bound, [&] { return tasks_.empty() && closes_.empty() && !busy_; });
    flushCloses_ = false;
    return idle;
  }

  // Worker thread only: the closes still waiting run now (before SDL is quit or brought
  // up anew, or before an open that found the device busy tries again).
  void RunCloses() {
    std::unique_lock<std::mutex> l(m_);
    while (!closes_.empty()) {
      std::function<void()> close = std::move(closes_.front().run);
      closes_.pop_front();
      l.unlock();
      close();
      l.lock();
    }
  }
  bool HasCloses() {
    std::lock_guard<std::mutex> g(m_);
    return !closes_.empty();
  }

  // --- SDL's audio subsystem; worker thread only ---
  bool EnsureInit() {
    if (stale_) RunCloses();
    if (stale_ && devices_ == 0 && inited_) {
      // A server that came up later (or came back) is only found by a new init.
      Sdl().QuitSubSystem(SDL_INIT_AUDIO);
      inited_ = false;
    }
    if (devices_ == 0) stale_ = false;
    if (inited_) return true;
    if (!SdlLibrary::Load()) {
      ProblemBoard::Get().Set("no sound system: SDL2 (libSDL2-2.0.so.0) cannot be loaded");
      return false;
    }
    Sdl().SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Lyrabox", SDL_HINT_DEFAULT);
    Sdl().SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Lyrabox", SDL_HINT_DEFAULT);
    Sdl().SetHintWithPriority(SDL_HINT_APP_NAME, "Lyrabox", SDL_HINT_DEFAULT);
    // SDL would catch SIGINT and SIGTERM for an event loop nobody runs here: the program
    // (the command-line tool, the window) handles its own signals.
    Sdl().SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    Sdl().ClearError();
    if (Sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
      ReportSdlError("no sound system");
      return false;
    }
    inited_ = true;
    return true;
  }
  void MarkStale() { stale_ = true; }
  void DeviceOpened() { ++devices_; }
  void DeviceClosed() {
    --devices_;
    MaybeQuit();
  }
  void BackendMade() { ++backends_; }
  void BackendGone() {
    --backends_;
    MaybeQuit();
  }

  // What SDL (or ALSA under it) said, with a fallback.
  static void ReportSdlError(const char* fallback) {
    std::string text = Sdl().GetError();
    const std::string alsa = ProblemBoard::Get().TakeAlsaNote();
    if (text.empty())
      text = alsa.empty() ? fallback : alsa;
    else if (!alsa.empty() && text.find(alsa) == std::string::npos)
      text += " (" + alsa + ")";
    const char* driver = Sdl().GetCurrentAudioDriver();
    if (driver && !ContainsNoCase(text, driver)) text = std::string(driver) + ": " + text;
    if (const std::string none = NoServerNote(driver, !driver); !none.empty()) text = none + "; " + text;
    ProblemBoard::Get().Set(text);
  }

  // When SDL found none of the sound servers it knows and fell back to the sound card
  // (or to nothing), that is what the user needs to hear first: "no sound server (SDL
  // tried pulseaudio, pipewire)". Empty when a server's driver is the one in use.
  static std::string NoServerNote(const char* current, bool initFailed) {
    static const char* const kServers[] = {"pulseaudio", "pipewire", "jack", "sndio", "nas",
                                           "arts", "esd"};
    auto isServer = [](const char* name) {
      for (const char* s : kServers)
        if (strcasecmp(s, name) == 0) return true;
      return false;
    };
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen && *chosen) {
      // Named by the user: only its failing to start says there is no such server.
      if (!initFailed || !isServer(chosen)) return std::string();
      return std::string("no sound server (SDL tried ") + chosen + ")";
    }
    if (current && isServer(current)) return std::string();
    std::string tried;
    for (int i = 0; i < Sdl().GetNumAudioDrivers(); ++i) {
      const char* name = Sdl().GetAudioDriver(i);
      if (!name || (current && strcasecmp(name, current) == 0)) break;
      if (!isServer(name)) continue;
      tried += tried.empty() ? "" : ", ";
      tried += name;
    }
    if (tried.empty()) return std::string();
    return "no sound server (SDL tried " + tried + ")";
  }

 private:
  struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
  };

  SdlWorker() {
    std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    SilenceAlsa();
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      auto closeDue = [&] {
        return !closes_.empty() && (flushCloses_ || closes_.front().due <= std::chrono::steady_clock::now());
      };
      while (tasks_.empty() && !closeDue()) {
        if (closes_.empty())
          cv_.wait(l);
        else
          cv_.wait_until(l, closes_.front().due);
      }
      std::function<void()> task;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        task = std::move(closes_.front().run);
        closes_.pop_front();
      }
      busy_ = true;
      l.unlock();
      task();
      task = nullptr;
      l.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  void MaybeQuit() {
    if (inited_ && devices_ == 0 && backends_ == 0 && !HasCloses()) {
      Sdl().QuitSubSystem(SDL_INIT_AUDIO);
      inited_ = false;
      stale_ = false;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  struct Close {
    std::chrono::steady_clock::time_point due;
    std::function<void()> run;
  };
  std::deque<Close> closes_;  // in the order posted, so due in that order
  bool flushCloses_ = false;
  bool busy_ = false;
  bool inited_ = false, stale_ = false;
  int devices_ = 0, backends_ = 0;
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

// Rates below this would make one device period (at least 128 frames) so long that
// a stop or a close could not be bounded; the device refuses them.
constexpr uint32_t kLowestRate = 4000;

// A power of two (odd sizes crackle on some servers) of at most 100 ms: 4096 frames at
// 44.1 and 48 kHz. SDL asks the server to buffer about one period, so this is what
// rides out a busy machine: 2048 frames (some 45 ms in the server) still dropped out
// now and then with every core loaded, 4096 did not. Longer would make a stop, a pause
// or a seek audible later than 100 ms (the server plays out what it holds).
uint16_t PeriodFramesFor(uint32_t rate) {
  uint32_t frames = 128;
  while (frames * 2 <= rate / 10 && frames < 32768) frames *= 2;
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

class SdlWaveOutDevice;

// What SDL's callback reaches. Cut (device = null) before the SDL device is handed
// to the worker to close, so a close never waits for SDL and no callback outlives
// the device. Owned by the device and by the close task.
struct CallbackLink : std::enable_shared_from_this<CallbackLink> {
  std::mutex m;
  SdlWaveOutDevice* device = nullptr;
  SDL_AudioDeviceID id = 0;
  bool closePosted = false;  // the SDL device is (being) closed; once only

  // Caller holds m. Cuts the callback off and lets the worker close the SDL device.
  static void CutAndClose(const std::shared_ptr<CallbackLink>& link) {
    link->device = nullptr;
    if (link->closePosted) return;
    link->closePosted = true;
    SdlWorker::Get().PostClose([link] {
      Sdl().CloseAudioDevice(link->id);
      SdlWorker::Get().DeviceClosed();
    });
  }
};

// One SDL open, shared by the caller and the worker; the caller may give up waiting.
struct OpenJob {
  std::mutex m;
  bool abandoned = false;
  SDL_AudioDeviceID id = 0;
  uint32_t period = 0;
};

void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len);

class SdlWaveOutDevice final : public WaveOutDevice {
 public:
  SdlWaveOutDevice(std::shared_ptr<VolumeTable> volumes, std::atomic<uint32_t>* volume,
                   std::string name, uint32_t rate, WaveOutProc proc, void* instance)
      : volumes_(std::move(volumes)),
        volume_(volume),
        name_(std::move(name)),
        rate_(rate),
        proc_(proc),
        instance_(instance) {}
  ~SdlWaveOutDevice() override { Close(); }

  // Opens the SDL device; false leaves nothing open and nothing to notify.
  bool OpenFirst() {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (Attach()) return true;
    closed_ = true;
    return false;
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
    if (closed_ || lost_ || !(f & kWaveOutHeaderPrepared) || (f & kWaveOutHeaderInQueue))
      return false;
    queue_.push_back(h);
    h->flags.store((f & ~kWaveOutHeaderDone) | kWaveOutHeaderInQueue);
    return true;
  }

  // Pausing holds the queue where it is and streams silence until what the server
  // holds has played out (every byte SDL took is heard: nothing is lost), then the SDL
  // device is closed so the server rests (SDL 2 has no pause that reaches the server).
  // A resume before that goes on in the same stream; after it, in a new one, from the
  // first byte not yet taken.
  bool Pause() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (closed_ || lost_) return false;
    if (paused_) return true;
    paused_ = true;
    std::lock_guard<std::mutex> g(queueMutex_);
    holding_ = true;
    heldPeriods_ = 0;
    return true;
  }

  bool Restart() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (closed_ || lost_) return false;
    if (!paused_) return true;
    bool attached = false;
    if (link_) {
      std::lock_guard<std::mutex> l(link_->m);
      attached = link_->device != nullptr;
      if (attached) {
        std::lock_guard<std::mutex> g(queueMutex_);
        holding_ = false;
      }
    }
    if (!attached) {
      link_.reset();  // closed by the callback once the pause had played out
      {
        std::lock_guard<std::mutex> g(queueMutex_);
        holding_ = false;
      }
      if (!Attach()) {
        Lose();
        return false;
      }
    }
    paused_ = false;
    return true;
  }

  bool Reset() override {
    if (closed_.load()) return false;
    std::lock_guard<std::mutex> n(notifyMutex_);
    DeliverAll();
    return true;
  }

  bool Close() override {
    {
      std::lock_guard<std::mutex> c(controlMutex_);
      if (closed_.exchange(true)) return true;
      Detach();
    }
    std::lock_guard<std::mutex> n(notifyMutex_);
    DeliverAll();
    proc_(this, kWaveOutClose, instance_, nullptr);
    return true;
  }

  uint32_t PeriodFrames() const override { return period_.load(); }
  bool Failed() const override { return lost_.load(); }

  void NotifyOpen() { proc_(this, kWaveOutOpen, instance_, nullptr); }

  // SDL's audio thread, with the link's lock held. Copies from the queue in order;
  // a buffer whose last byte went out kPlayedAfterPeriods periods ago is done.
  // Silence fills what the queue cannot. True when a pause has played out and the
  // SDL device may close.
  bool Fill(uint8_t* out, const size_t size, SDL_AudioDeviceID id) {
    size_t len = size;  // what is taken from the queue this time
    std::lock_guard<std::mutex> n(notifyMutex_);
    // SDL keeps calling a device it has found disconnected, into nothing.
    if (Sdl().GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED) {
      std::memset(out, 0, size);
      if (lost_.exchange(true)) return false;
      ProblemBoard::Get().Set(
          "the sound device went away (the sound server stopped or the device was unplugged)");
      SdlWorker::Get().Post([] { SdlWorker::Get().MarkStale(); });
      DeliverAll();
      return false;
    }
    const uint32_t volume = volume_->load(std::memory_order_relaxed);
    const uint64_t period = ++periods_;
    size_t played = 0;
    size_t pos = 0;
    bool release = false;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      while (played < copiedAt_.size() && copiedAt_[played] + kPlayedAfterPeriods <= period)
        ++played;
      if (holding_) {
        // Paused: what was taken plays out; one period more and the server is empty.
        len = 0;
        release = ++heldPeriods_ > kPlayedAfterPeriods && played == copiedAt_.size();
      } else if (priming_) {
        // After the open, a reset or running dry: wait (a little) for a whole period
        // of sound, so a writer that is just behind costs leading silence, not a gap.
        size_t queued = 0;
        for (size_t k = copiedAt_.size(); k < queue_.size(); ++k) queued += queue_[k]->bufferLength;
        if (queued >= frontOffset_) queued -= frontOffset_;
        if (queued < len && ++primeWaits_ <= kPrimePeriods) len = 0;
        else priming_ = false;
      }
      for (size_t k = copiedAt_.size(); k < queue_.size() && pos < len; ++k) {
        WaveHeader* h = queue_[k];
        const size_t avail = h->bufferLength - frontOffset_;
        const size_t take = std::min(avail, len - pos);
        if (take > 0) CopyWithGain(out + pos, h->data + frontOffset_, take, volume);
        pos += take;
        if (take < avail) {
          frontOffset_ += static_cast<uint32_t>(take);
          break;
        }
        frontOffset_ = 0;
        copiedAt_.push_back(period);
      }
      if (pos < len) StartPriming();
    }
    if (pos < size) std::memset(out + pos, 0, size - pos);
    DeliverFront(played);
    return release;
  }

 private:
  // Opens a new SDL device for this object (worker thread, bounded). Caller holds
  // controlMutex_.
  bool Attach() {
    auto link = std::make_shared<CallbackLink>();
    link->device = this;
    auto job = std::make_shared<OpenJob>();
    const std::string name = name_;
    const uint32_t rate = rate_;
    // Its answer is in job: an open that finished just after the bound still counts.
    SdlWorker::Get().Run([job, link, name, rate] {
      SdlWorker& w = SdlWorker::Get();
      if (!w.EnsureInit()) return;
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(rate);
      want.format = AUDIO_S16LSB;
      want.channels = 2;
      want.samples = PeriodFramesFor(rate);
      want.callback = &AudioCallback;
      want.userdata = link.get();
      SDL_AudioSpec have{};
      Sdl().ClearError();
      // allowed_changes 0: the callback always sees exactly this format; SDL
      // converts for devices that lack the rate. Opened paused: no callback runs
      // before the caller has taken the device.
      SDL_AudioDeviceID id =
          Sdl().OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
      if (id == 0 && w.HasCloses()) {
        // A sound card without mixing is still held by the device closing before.
        w.RunCloses();
        Sdl().ClearError();
        id = Sdl().OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
      }
      if (id == 0) {
        SdlWorker::ReportSdlError("no sound device");
        w.MarkStale();  // the next open looks for the sound system anew
        return;
      }
      w.DeviceOpened();
      std::lock_guard<std::mutex> g(job->m);
      if (job->abandoned) {
        Sdl().CloseAudioDevice(id);
        w.DeviceClosed();
        return;
      }
      {
        std::lock_guard<std::mutex> l(link->m);
        link->id = id;
      }
      job->id = id;
      job->period = have.samples;
      Sdl().PauseAudioDevice(id, 0);
    });
    std::lock_guard<std::mutex> g(job->m);
    if (job->id == 0) {
      job->abandoned = true;
      return false;
    }
    link_ = std::move(link);
    period_.store(job->period);
    ProblemBoard::Get().Clear();
    return true;
  }

  // Cuts the callback off (waits for one in progress) and lets the worker close the
  // SDL device, which takes SDL a few periods. Caller holds controlMutex_.
  void Detach() {
    if (!link_) return;
    std::shared_ptr<CallbackLink> link = std::move(link_);
    std::lock_guard<std::mutex> g(link->m);
    CallbackLink::CutAndClose(link);
  }

  // Caller holds controlMutex_.
  void Lose() {
    lost_ = true;
    SdlWorker::Get().Post([] { SdlWorker::Get().MarkStale(); });
    std::lock_guard<std::mutex> n(notifyMutex_);
    DeliverAll();
  }

  // Caller holds queueMutex_.
  void StartPriming() {
    priming_ = true;
    primeWaits_ = 0;
  }

  // Caller holds notifyMutex_.
  void DeliverAll() {
    size_t count;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      count = queue_.size();
      frontOffset_ = 0;
      StartPriming();
    }
    DeliverFront(count);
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
        if (!copiedAt_.empty()) copiedAt_.pop_front();
        h->flags.store((h->flags.load() & ~kWaveOutHeaderInQueue) | kWaveOutHeaderDone);
      }
      proc_(this, kWaveOutDone, instance_, h);
    }
  }

  std::shared_ptr<VolumeTable> volumes_;  // keeps volume_ alive
  std::atomic<uint32_t>* volume_;
  const std::string name_;  // empty: the default device
  const uint32_t rate_;
  const WaveOutProc proc_;
  void* const instance_;
  std::atomic<uint32_t> period_{0};

  // Lock order: controlMutex_, then a link's lock, then notifyMutex_, then
  // queueMutex_. SDL's callback takes the link's lock and the last two.
  std::mutex controlMutex_;             // pause, restart, close, loss; guards the two below
  std::shared_ptr<CallbackLink> link_;  // null while paused or closed
  bool paused_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> lost_{false};

  std::mutex notifyMutex_;  // serialises notices (callback, Reset, Close, Unprepare)
  std::mutex queueMutex_;   // guards the queue and the counters below
  std::deque<WaveHeader*> queue_;  // written, not yet done, in order
  std::deque<uint64_t> copiedAt_;  // per leading entry of queue_: the period that took its last byte
  uint32_t frontOffset_ = 0;       // bytes already taken of queue_[copiedAt_.size()]
  uint64_t periods_ = 0;           // callbacks so far
  bool priming_ = true;            // waiting for a period of sound before taking any
  uint32_t primeWaits_ = 0;        // callbacks waited so far
  bool holding_ = false;           // paused: nothing is taken from the queue
  uint32_t heldPeriods_ = 0;       // callbacks since the pause
};

void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len) {
  auto* link = static_cast<CallbackLink*>(userdata);
  std::lock_guard<std::mutex> g(link->m);
  if (link->device && link->device->Fill(stream, static_cast<size_t>(len), link->id)) {
    // A pause has played out. The worker's close task keeps the link alive.
    CallbackLink::CutAndClose(link->shared_from_this());
    return;
  }
  if (!link->device) std::memset(stream, 0, static_cast<size_t>(len));
}

class SdlWaveOutBackend final : public WaveOutBackend {
 public:
  SdlWaveOutBackend() : volumes_(std::make_shared<VolumeTable>()) {
    SdlWorker::Get().Post([] { SdlWorker::Get().BackendMade(); });
  }
  ~SdlWaveOutBackend() override {
    SdlWorker::Get().Post([] { SdlWorker::Get().BackendGone(); });
  }

  int DeviceCount() override {
    auto count = std::make_shared<int>(0);
    if (!SdlWorker::Get().Run([count] {
          if (SdlWorker::Get().EnsureInit()) *count = std::max(Sdl().GetNumAudioDevices(0), 0);
        }))
      return 0;
    return *count;
  }

  bool DescribeDevice(int index, WaveOutCaps* caps) override {
    if (!caps || index < 0) return false;
    const std::string name = DeviceName(index);
    if (name.empty()) return false;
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
    if (!proc || !IsSupportedWaveFormat(format) || index < -1) return nullptr;
    if (format.samplesPerSec < kLowestRate) {
      ProblemBoard::Get().Set("a sample rate of " + std::to_string(format.samplesPerSec) +
                              " Hz is below the " + std::to_string(kLowestRate) +
                              " Hz the sound device plays");
      return nullptr;
    }
    std::string name;
    if (index >= 0) {
      name = DeviceName(index);
      if (name.empty()) return nullptr;
    }
    auto dev = std::make_unique<SdlWaveOutDevice>(volumes_, volumes_->Slot(index), name,
                                                  format.samplesPerSec, proc, instance);
    if (!dev->OpenFirst()) return nullptr;
    dev->NotifyOpen();
    return dev;
  }

 private:
  // Name of device index, or empty when there is none.
  std::string DeviceName(int index) {
    auto name = std::make_shared<std::string>();
    if (!SdlWorker::Get().Run([name, index] {
          if (!SdlWorker::Get().EnsureInit() || index >= Sdl().GetNumAudioDevices(0)) return;
          if (const char* n = Sdl().GetAudioDeviceName(index, 0)) *name = n;
        }))
      return std::string();
    return *name;
  }

  bool ValidIndex(int index) {
    if (index < -1) return false;
    if (index >= 0) return !DeviceName(index).empty();
    auto ok = std::make_shared<bool>(false);
    return SdlWorker::Get().Run([ok] { *ok = SdlWorker::Get().EnsureInit(); }) && *ok;
  }

  std::shared_ptr<VolumeTable> volumes_;
};

}  // namespace

bool SdlAudioRun(std::function<void()> task) { return SdlWorker::Get().Run(std::move(task)); }
void SdlAudioPost(std::function<void()> task) { SdlWorker::Get().Post(std::move(task)); }
bool SdlAudioEnsureInit() { return SdlWorker::Get().EnsureInit(); }
void SdlAudioDeviceOpened() { SdlWorker::Get().DeviceOpened(); }
void SdlAudioDeviceClosed() { SdlWorker::Get().DeviceClosed(); }

void ReleaseWaveOutThreadState() {
  if (const SdlLibrary* sdl = SdlLibrary::IfLoaded()) sdl->TLSCleanup();
}

std::string WaveOutProblem() { return ProblemBoard::Get().Text(); }

void ReportWaveOutProblems(bool toStderr) { ProblemBoard::Get().SetReport(toStderr); }

bool WaitForWaveOutIdle(uint32_t timeoutMs) {
  return SdlWorker::Get().WaitIdle(milliseconds(timeoutMs));
}

std::unique_ptr<WaveOutBackend> CreateSdlWaveOutBackend() {
  return std::make_unique<SdlWaveOutBackend>();
}

}  // namespace lyra
