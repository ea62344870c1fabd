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

// Plays one file (and the files queued to follow it) to its end. False (error
// printed) when it cannot be played.
bool PlayOne(VOdor* engine, const char* path, const std::vector<const char*>& queued,
             const PlayOptions& po) {
  if (!engine->LoadFile(path, kFormatAuto)) {
    PrintFailure(engine, path);
    engine->CloseStream();
    return false;
  }
  for (const char* next : queued) {
    if (!engine->QueueFile(next, kFormatAuto)) {
      PrintFailure(engine, next);
      engine->CloseStream();
      return false;
    }
  }
  if (!po.Start(engine, false)) {
    PrintFailure(engine, path);
    engine->CloseStream();
    return false;
  }
  StreamProperties props;
  engine->QueryStreamProperties(&props);
  std::printf("%s\n", path);
  auto nextPrint = std::chrono::steady_clock::now();
  for (;;) {
    PlaybackStatus s;
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) {
      // Ended; an error text here means the sound device was lost on the way, or the
      // decoding failed part way.
      const char* error = engine->LastErrorText();
      if (error && std::string(error) != "No error.") {
        PrintFailure(engine, path);
        engine->CloseStream();
        return false;
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= nextPrint) {
      PlayPosition p;
      engine->QueryPosition(&p);
      PrintPosition(p, props.lengthMilliseconds);
      nextPrint += std::chrono::seconds(1);
      const auto now = std::chrono::steady_clock::now();
      if (nextPrint < now) nextPrint = now + std::chrono::seconds(1);  // after a stall
    }
    // The end, or a lost sound device, is noticed within 50 ms; polling costs next to
    // nothing beside the playback itself.
    std::this_thread::sleep_until(
        std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), nextPrint));
  }
  engine->CloseStream();
  return true;
}

}  // namespace

// Plays the files one after the other on the sound device.
int CmdPlay(int argc, char** argv) {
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
                 "usage: lyrabox-cli play FILE... [--gapless] [--range FROM TO [--loops N]] [--reverse]"
                 " [--fade FROM TO START%% END%%] [--replaygain off|track|album] [--rg-preamp DB] [EFFECTS]\n");
    return 2;
  }
  ReportWaveOutProblems(false);  // printed next to the engine's text instead
  EngineHandle engine(CreateEngine());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  if (fx.Any() && !fx.ApplyTo(engine.get())) return 1;
  if (rg.Any() && !rg.ApplyTo(engine.get())) return 1;
  if (po.gapless) {
    const std::vector<const char*> rest(files.begin() + 1, files.end());
    const bool played = PlayOne(engine.get(), files[0], rest, po);
    engine.reset();
    if (played) WaitForWaveOutIdle(1000);
    return played ? 0 : 1;
  }
  int failed = 0;
  bool lastPlayed = false;
  for (const char* f : files) {
    lastPlayed = PlayOne(engine.get(), f, {}, po);
    if (!lastPlayed) ++failed;
  }
  engine.reset();
  // The last device closes in order (SDL lets the server finish) before the exit; after
  // a failure there is nothing left to finish.
  if (lastPlayed) WaitForWaveOutIdle(1000);
  return failed ? 1 : 0;
}

}  // namespace lyra::cli
