#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/VOdor.h"
#include "platform/WaveOut.h"
#include "tools/CliCommon.h"
#include "tools/EffectOptions.h"
#include "tools/GainOptions.h"
#include "tools/PlayOptions.h"
#include "tools/StopSignals.h"

namespace lyra::cli {

namespace {


void PrintPosition(const PlayPosition& p, uint32_t totalMs) {
  std::printf("  %u:%02u:%02u.%03u / %u:%02u:%02u\n", p.hours, p.minutes, p.hmsSeconds,
              p.hmsMilliseconds, totalMs / 3600000u, (totalMs / 60000u) % 60u,
              (totalMs / 1000u) % 60u);
  std::fflush(stdout);
}

// The engine's text, and for a sound-device failure what the sound system said.
void PrintFailure(VOdor* engine, const char* path) {
  std::string text = engine->LastErrorText();
  const std::string why = WaveOutProblem();
  if (text == "Wave output error." && !why.empty()) text += " (" + why + ")";
  std::fprintf(stderr, "%s: ", path);
  PrintError(text);
}

enum class Played { Yes, Failed, Stopped };

// Plays files[*at] and, when allowed, the files after it that share its rate, queued to
// follow without a gap; *at moves past what was played (or could not be). A file of
// another rate ends the run: the next one opens the device anew at that rate. Files that
// cannot be opened or queued are reported and counted in *failed.
Played PlayRun(VOdor* engine, const std::vector<const char*>& files, size_t* at, bool queue,
               const PlayOptions& po, int* failed) {
  const char* path = files[*at];
  ++*at;
  if (!engine->LoadFile(path, kFormatAuto)) {
    PrintFailure(engine, path);
    engine->CloseStream();
    ++*failed;
    return Played::Failed;
  }
  std::vector<const char*> run{path};
  while (queue && *at < files.size()) {
    const char* next = files[*at];
    if (engine->QueueFile(next, kFormatAuto)) {
      run.push_back(next);
    } else if (std::string(engine->LastErrorText()) == "Sample rate is not matching.") {
      break;  // begins the next run
    } else {
      PrintFailure(engine, next);
      ++*failed;
    }
    ++*at;
  }
  if (!po.Start(engine, false)) {
    PrintFailure(engine, path);
    engine->CloseStream();
    ++*failed;
    return Played::Failed;
  }
  StreamProperties props;
  engine->QueryStreamProperties(&props);
  std::printf("%s\n", path);
  int32_t heard = 0;
  auto nextPrint = std::chrono::steady_clock::now();
  for (;;) {
    PlaybackStatus s;
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) {
      // Ended; an error text here means the sound device was lost on the way, or the
      // decoding failed part way.
      const char* error = engine->LastErrorText();
      if (error && std::string(error) != "No error.") {
        PrintFailure(engine, run[static_cast<size_t>(heard)]);
        engine->CloseStream();
        ++*failed;
        return Played::Failed;
      }
      break;
    }
    if (s.streamIndex != heard && s.streamIndex > 0 &&
        static_cast<size_t>(s.streamIndex) < run.size()) {
      heard = s.streamIndex;
      engine->QueryStreamProperties(&props);
      std::printf("%s\n", run[static_cast<size_t>(heard)]);
    }
    if (std::chrono::steady_clock::now() >= nextPrint) {
      PlayPosition p;
      engine->QueryPosition(&p);
      PrintPosition(p, props.lengthMilliseconds);
      nextPrint += std::chrono::seconds(1);
      const auto now = std::chrono::steady_clock::now();
      if (nextPrint < now) nextPrint = now + std::chrono::seconds(1);  // after a stall
    }
    // The end, or a lost sound device, is noticed within 20 ms (a fraction of a device
    // period); a stop signal at once.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), nextPrint) -
        std::chrono::steady_clock::now());
    if (WaitForStopSignal(static_cast<uint32_t>(std::max<int64_t>(wait.count(), 0)))) {
      engine->StopPlayback();
      engine->CloseStream();
      return Played::Stopped;
    }
  }
  engine->CloseStream();
  return Played::Yes;
}

}  // namespace

// Plays the files one after the other on the sound device: consecutive files of one
// rate without a gap, a file of another rate after the device was opened anew for it.
int CmdPlay(int argc, char** argv) {
  CatchStopSignals();
  EffectOptions fx;
  PlayOptions po;
  GainOptions rg;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    int taken = fx.Parse(argc, argv, &i);
    if (!taken) taken = po.Parse(argc, argv, &i);
    if (!taken) taken = rg.Parse(argc, argv, &i);
    if (taken < 0) return 2;
    if (!taken) files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: lyrabox-cli play FILE... [--range FROM TO [--loops N]] [--reverse]"
                 " [--fade FROM TO START%% END%%] [--replaygain off|track|album] [--rg-preamp DB] [EFFECTS]\n");
    return 2;
  }
  ReportWaveOutProblems(false);  // printed next to the engine's text instead
  EngineHandle engine = NewEngine();
  if (!engine) return 1;
  if (fx.Any() && !fx.ApplyTo(engine.get())) return 1;
  if (rg.Any() && !rg.ApplyTo(engine.get())) return 1;
  // A range, a reverse or a fade is for each file by itself (a queued stream would
  // end the range and turn the reverse off), so those play one file per run.
  const bool queue = !po.range && !po.reverse && !po.fade;
  int failed = 0;
  bool stopped = false;
  for (size_t at = 0; at < files.size() && !stopped;)
    stopped = PlayRun(engine.get(), files, &at, queue, po, &failed) == Played::Stopped;
  engine.reset();
  if (stopped || StopSignal()) return StopExitCode();
  // The last device closes in order before the exit: the server has taken the last
  // buffer when its done notice comes, but a sink still holds its own latency's worth,
  // which a client that vanishes at once loses (the server rewinds it away); SDL's close
  // keeps the stream for two periods more.
  WaitForWaveOutIdle(1000);
  return failed ? 1 : 0;
}

}  // namespace lyra::cli
