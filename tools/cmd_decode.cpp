#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/VOdor.h"
#include "engine/VOdorCapture.h"
#include "tools/CliCommon.h"
#include "tools/EffectOptions.h"
#include "tools/GainOptions.h"
#include "tools/PlayOptions.h"
#include "tools/SafeOutput.h"

namespace lyra::cli {

namespace {


// Every decode runs through the engine: the file opened and detected as the player opens
// it, its stages set, optionally moved (MovePosition, as a player's seek does) and played
// to its end into a device that writes what it is given. With playback options (gapless,
// range, reverse, fade) it starts as play starts it; the further inputs are queued.
int DecodeThroughEngine(const std::string& in, const std::string& out, int positionFormat,
                        const PlayPosition& from, const EffectOptions& fx,
                        const PlayOptions& po, const GainOptions& rg,
                        const std::vector<std::string>& queued) {
  WaveWriter writer;
  bool written = true;  // the device's thread writes it until the stream is closed
  EngineHandle engine = NewCaptureEngine([&writer, &written](const uint8_t* data, uint32_t bytes) {
    return written = writer.Write(data, bytes / 4);
  });
  if (!engine) return 1;
  if (rg.Any() && !rg.ApplyTo(engine.get())) return 1;
  if (!LoadOrReport(*engine, in.c_str())) return 1;
  std::vector<std::string> inputs = queued;
  inputs.push_back(in);
  SafeOutput target;
  if (!target.Prepare(out, inputs)) return 1;
  StreamProperties props{};
  engine->QueryStreamProperties(&props);
  if (!writer.Open(target.WritePath(), props.sampleRate)) {
    PrintError("cannot write " + out);
    return 1;
  }
  if (fx.Any() && !fx.ApplyTo(engine.get())) return 1;
  for (const std::string& next : queued) {
    if (!engine->QueueFile(next.c_str(), kFormatAuto)) {
      PrintError(engine->LastErrorText());
      return 1;
    }
  }
  if (positionFormat && !engine->MovePosition(positionFormat, &from, kMoveFromStart)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  if (!po.Start(engine.get())) return 1;
  for (;;) {
    PlaybackStatus s{};
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string failure = LastPlaybackFailure(engine.get());
  engine->CloseStream();  // the device and its thread are gone: the writer is ours again
  if (!failure.empty()) {
    PrintError(failure);
    return 1;
  }
  if (!written || !writer.Finish()) {
    PrintError("cannot write " + out);
    return 1;
  }
  return target.Commit() ? 0 : 1;
}

// NaN fails the >= test. The upper limit keeps the value times 1000 within 32 bits, as the caller
// stores it in milliseconds.
bool ParseSeconds(const char* s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s, &end);
  return end != s && !*end && *v >= 0.0 && *v < 4294967.0;
}

bool ParseSample(const char* s, uint32_t* v) {
  char* end = nullptr;
  // strtoull accepts a minus sign and wraps the number around instead of failing, so a leading one
  // is refused first.
  if (*s == '-') return false;
  const unsigned long long n = std::strtoull(s, &end, 10);
  if (end == s || *end || n > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

int CmdDecode(int argc, char** argv) {
  std::string in, out;
  int positionFormat = 0;
  PlayPosition from{};
  EffectOptions fx;
  PlayOptions po;
  GainOptions rg;
  std::vector<std::string> queued;
  bool bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    int taken = fx.Parse(argc, argv, &i);
    if (!taken) taken = po.Parse(argc, argv, &i);
    if (!taken) taken = rg.Parse(argc, argv, &i);
    if (taken) {
      if (taken < 0) return 2;
      continue;
    }
    const bool hasNext = i + 1 < argc;
    if (std::strcmp(argv[i], "-o") == 0 && hasNext) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--from") == 0 && hasNext && !positionFormat) {
      double seconds;
      bad = !ParseSeconds(argv[++i], &seconds);
      from.milliseconds = static_cast<uint32_t>(std::llround(seconds * 1000.0));
      positionFormat = kPosMilliseconds;
    } else if (std::strcmp(argv[i], "--from-sample") == 0 && hasNext && !positionFormat) {
      bad = !ParseSample(argv[++i], &from.samples);
      positionFormat = kPosSamples;
    } else if (in.empty()) {
      in = argv[i];
    } else {
      queued.push_back(argv[i]);  // with --gapless only
    }
  }
  if (!queued.empty() && !po.gapless) bad = true;
  if (bad || in.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: lyrabox-cli decode FILE [--from SECONDS|--from-sample N] -o OUT.wav [EFFECTS]"
                 " [--gapless FILE...] [--range FROM TO [--loops N]] [--reverse] [--fade FROM TO START%% END%%]"
                 " [--replaygain off|track|album] [--rg-preamp DB]"
                 "  (OUT may be - for stdout)\n");
    return 2;
  }
  return DecodeThroughEngine(in, out, positionFormat, from, fx, po, rg, queued);
}

}  // namespace lyra::cli
