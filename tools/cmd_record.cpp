// record -o OUT.(wav|mp3|...) --seconds N [--device I] [--rate HZ]: N seconds of the
// sound-card input (the default one, or input device I) into a file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"
#include "tools/OutputFileRun.h"
#include "tools/SafeOutput.h"
#include "tools/StopSignals.h"

namespace lyra::cli {

namespace {

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return *text && *end == 0;
}
// How the run ended, from the engine's notification thread.
struct RunEnd {
  std::atomic<uint32_t> event{0};  // kEventEnded or kEventError
};

int OnEvent(VOdor*, void* user, uint32_t message, uint32_t, uint32_t) {
  static_cast<RunEnd*>(user)->event.store(message);
  return 0;
}

// A capture is given its own length and this much more (a sound system starting up, a
// busy machine) before what it has is judged: a source that delivers slower than real
// time, or nothing at all, fails instead of writing a file of what it did not hear.
double RecordBoundSeconds(double seconds) { return seconds + std::max(1.0, seconds / 4); }

// Records into out until the asked length is complete, the bound runs out or a stop
// signal comes. A stopped recording keeps what it took, as a complete file; one that
// came out short (or empty) is removed and reported.
int RecordInto(VOdor* engine, const std::string& out, int format, uint32_t rate, double seconds) {
  RunEnd end;
  engine->SetEventCallback(&OnEvent, kEventEnded | kEventError, &end);
  if (!engine->SetOutputFile(out.c_str(), format, 0) || !engine->StartPlayback()) {
    PrintError(engine->LastErrorText());
    engine->SetEventCallback(nullptr, 0, nullptr);
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto bound = started + std::chrono::milliseconds(
                                   static_cast<int64_t>(RecordBoundSeconds(seconds) * 1000));
  uint32_t taken = 0;  // frames in the file so far, as last seen
  bool late = false;
  for (;;) {
    PlaybackStatus s{};
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) break;
    PlayPosition p{};
    engine->QueryPosition(&p);
    taken = std::max(taken, p.samples);
    if (std::chrono::steady_clock::now() >= bound) {
      late = true;
      break;
    }
    if (WaitForStopSignal(10)) break;
  }
  // The stop completes the file; a file that could not be written leaves its text.
  engine->StopPlayback();
  const std::string text = engine->LastErrorText();
  // The end's event comes from another thread, soon after the run's end.
  for (int i = 0; i < 50 && !end.event.load() && !late && !StopSignal(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  engine->SetEventCallback(nullptr, 0, nullptr);
  if (text != "No error.") {
    PrintError(text);
    return 1;
  }
  if (StopSignal()) return StopExitCode();  // what was taken stays, complete
  if (late || end.event.load() != kEventEnded) {
    std::remove(out.c_str());
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char why[256];
    std::snprintf(why, sizeof why,
                  "Recording failed: the sound input delivered %.2f of %.6g s in %.1f s (%s); no file written.",
                  static_cast<double>(taken) / rate, seconds, elapsed,
                  taken == 0 ? "nothing arrived" : "slower than real time, or it stopped");
    PrintError(why);
    return 1;
  }
  return 0;
}

}  // namespace

int CmdRecord(int argc, char** argv) {
  CatchStopSignals();
  std::string out;
  double seconds = 0, device = -1, rate = 44100;
  bool ok = true;
  for (int i = 0; i < argc && ok; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "-o") == 0 && hasValue) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
      ok = ParseNumber(argv[++i], &seconds) && seconds > 0 && seconds <= 86400;
    } else if (std::strcmp(argv[i], "--device") == 0 && hasValue) {
      ok = ParseNumber(argv[++i], &device) && device >= -1 && device < 1e6;
    } else if (std::strcmp(argv[i], "--rate") == 0 && hasValue) {
      ok = ParseNumber(argv[++i], &rate) && rate >= 1 && rate <= 1e6;
    } else {
      ok = false;
    }
  }
  if (!ok || out.empty() || seconds <= 0) {
    std::fprintf(stderr, "usage: lyrabox-cli record -o OUT.wav --seconds N [--device I] [--rate HZ]\n");
    return 2;
  }
  const int format = EncoderFormatOf(out);
  if (!format) {
    PrintError("Unsupported encoder format.");
    return 2;
  }
  EngineHandle engine = NewEngine();
  if (!engine) return 1;
  if (!engine->SelectInputDevice(static_cast<int>(device))) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  char name[128];
  std::snprintf(name, sizeof name, "wavein://rate=%d;seconds=%.6g", static_cast<int>(rate), seconds);
  if (!engine->LoadFile(name, kFormatWaveIn)) {
    // The name made above is valid but for the rate: an input that cannot be created
    // for it refuses the rate.
    const std::string text = engine->LastErrorText();
    PrintError(text == "Decoder creation fail." ? std::string("Sample rate not supported by the input device.")
                                                : text);
    return 1;
  }
  SafeOutput target;
  if (!target.Prepare(out, {})) return 1;
  const int result = RecordInto(engine.get(), target.WritePath(), format, static_cast<uint32_t>(rate), seconds);
  // A run stopped by a signal keeps what it took, complete, as a finished one does.
  if (result != 0 && result != StopExitCode()) return result;
  return target.Commit() ? result : 1;
}

}  // namespace lyra::cli
