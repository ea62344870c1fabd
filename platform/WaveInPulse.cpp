// Capture through the sound server's own client library: a record stream per open, read
// on a thread of ours. SDL 2's capture on PulseAudio (and PipeWire's pulse server) can
// deliver nothing at the source's own rate while another client plays, and splices the
// stream at others; the server's record stream converts the rate itself and never does.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PulseLibrary.h"
#include "platform/WaveIn.h"

namespace lyra {
namespace {

// Every call below comes after a successful PulseLibrary::Load().
const PulseLibrary& Pa() { return *PulseLibrary::Load(); }

struct Source {
  std::string name;         // the server's name, what a stream is opened on
  std::string description;  // what a person reads
  uint16_t channels = 2;
};

// One blocking talk with the server: connects (never starting one), runs query until
// it says it is done, disconnects. False when there is no server.
template <class Query>
bool WithServer(Query query) {
  if (!PulseLibrary::Load()) return false;
  pa_mainloop* loop = Pa().mainloop_new();
  if (!loop) return false;
  pa_context* ctx = Pa().context_new(Pa().mainloop_get_api(loop), "Lyrabox");
  bool ok = false;
  if (ctx && Pa().context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      const pa_context_state_t st = Pa().context_get_state(ctx);
      if (st == PA_CONTEXT_READY) {
        ok = query(loop, ctx);
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(st) || Pa().mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
    Pa().context_disconnect(ctx);
  }
  if (ctx) Pa().context_unref(ctx);
  Pa().mainloop_free(loop);
  return ok;
}

bool ListSources(std::vector<Source>* out) {
  return WithServer([out](pa_mainloop* loop, pa_context* ctx) {
    struct State {
      std::vector<Source>* out;
      bool done = false;
    } state{out};
    pa_operation* op = Pa().context_get_source_info_list(
        ctx,
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* s = static_cast<State*>(user);
          if (eol) {
            s->done = true;
            return;
          }
          if (!info) return;
          Source src;
          src.name = info->name ? info->name : "";
          src.description = info->description ? info->description : src.name;
          src.channels = static_cast<uint16_t>(info->channel_map.channels ? info->channel_map.channels : 2);
          s->out->push_back(std::move(src));
        },
        &state);
    if (!op) return false;
    while (!state.done && Pa().operation_get_state(op) == PA_OPERATION_RUNNING)
      if (Pa().mainloop_iterate(loop, 1, nullptr) < 0) break;
    Pa().operation_unref(op);
    return state.done;
  });
}

class PulseWaveInDevice final : public WaveInDevice {
 public:
  PulseWaveInDevice(WaveInProc proc, void* instance) : proc_(proc), instance_(instance) {}
  ~PulseWaveInDevice() override { Close(); }

  bool OpenStream(const std::string& source, uint32_t rate) {
    if (!PulseLibrary::Load()) return false;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = rate;
    spec.channels = 2;
    // Fragments of about 20 ms: a 50 ms decode finds its frames, a stop is quick.
    chunk_ = (rate / 50 > 0 ? rate / 50 : 1) * 4;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = chunk_;
    int error = 0;
    stream_ = Pa().simple_new(nullptr, "Lyrabox", PA_STREAM_RECORD,
                            source.empty() ? nullptr : source.c_str(), "Lyrabox", &spec,
                            nullptr, &attr, &error);
    return stream_ != nullptr;
  }

  bool Start() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (!stream_) return false;
    if (reader_.joinable()) return true;
    int error = 0;
    Pa().simple_flush(stream_, &error);  // what the server held while stopped is old
    stop_.store(false);
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  bool Stop() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (!stream_) return false;
    Join();
    int error = 0;
    Pa().simple_flush(stream_, &error);
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> c(controlMutex_);
    if (!stream_) return;
    Join();
    Pa().simple_free(stream_);
    stream_ = nullptr;
  }

 private:
  // Caller holds controlMutex_. A read returns within one fragment.
  void Join() {
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
  }

  void Read() {
    std::vector<uint8_t> buf(chunk_);
    int error = 0;
    // A failed read (the server went away) ends the thread: the reader sees silence.
    while (!stop_.load() && Pa().simple_read(stream_, buf.data(), buf.size(), &error) >= 0)
      if (!stop_.load()) proc_(instance_, buf.data(), static_cast<uint32_t>(buf.size()));
  }

  const WaveInProc proc_;
  void* const instance_;
  std::mutex controlMutex_;  // stream_ and the reader's start and end
  pa_simple* stream_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  size_t chunk_ = 4;
};

class PulseWaveInBackend final : public WaveInBackend {
 public:
  int DeviceCount() override {
    std::vector<Source> list;
    if (!ListSources(&list)) return 0;
    return static_cast<int>(list.size());
  }

  bool DescribeDevice(int index, WaveInCaps* caps) override {
    Source s;
    if (!caps || !SourceAt(index, &s)) return false;
    caps->name = s.description;
    caps->channels = s.channels;
    return true;
  }

  std::unique_ptr<WaveInDevice> Open(int index, uint32_t rate, WaveInProc proc,
                                     void* instance) override {
    if (!proc || rate == 0 || rate > 768000 || index < -1) return nullptr;
    Source s;
    if (index >= 0 && !SourceAt(index, &s)) return nullptr;
    auto dev = std::make_unique<PulseWaveInDevice>(proc, instance);
    if (!dev->OpenStream(s.name, rate)) return nullptr;
    return dev;
  }

 private:
  static bool SourceAt(int index, Source* s) {
    std::vector<Source> list;
    if (index < 0 || !ListSources(&list) || index >= static_cast<int>(list.size())) return false;
    *s = list[static_cast<size_t>(index)];
    return true;
  }
};

// The server's client library is used where SDL would use it: SDL's driver choice left
// to SDL, or naming a server whose clients speak its protocol, and a server answering.
bool PulseCaptureWanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver && *driver && std::strcmp(driver, "pulseaudio") != 0 && std::strcmp(driver, "pulse") != 0 &&
      std::strcmp(driver, "pipewire") != 0)
    return false;
  return WithServer([](pa_mainloop*, pa_context*) { return true; });
}

}  // namespace

std::unique_ptr<WaveInBackend> CreatePulseWaveInBackend() {
  return std::make_unique<PulseWaveInBackend>();
}

std::unique_ptr<WaveInBackend> CreateDefaultWaveInBackend() {
  if (PulseCaptureWanted()) return CreatePulseWaveInBackend();
  return CreateSdlWaveInBackend();
}

}  // namespace lyra
