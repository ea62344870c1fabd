#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/DEv3u.h"
#include "engine/VOdor.h"
#include "tools/CaptureWaveOut.h"
#include "tools/CliCommon.h"
#include "tools/DirectSource.h"
#include "tools/EffectOptions.h"
#include "tools/GainOptions.h"
#include "tools/PlayOptions.h"

namespace lyra::cli {

namespace {


// --from / --from-sample: the file opened by the engine, the position moved by the engine
// (MovePosition, as a player's seek does) and played to its end into the WAVE file through
// a device that writes what it is given.
// With playback options (gapless, range, reverse, fade) the same road, started as play
// starts it; the further inputs are queued.
int DecodeThroughEngine(const std::string& in, const std::string& out, int positionFormat,
                        const PlayPosition& from, const EffectOptions& fx,
                        const PlayOptions& po, const GainOptions& rg,
                        const std::vector<std::string>& queued) {
  std::unique_ptr<DEv3u, EngineRelease> engine(DEv3u::Create());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  if (rg.Any() && !rg.ApplyTo(engine.get())) return 1;
  if (!engine->LoadFile(in.c_str(), kFormatAuto)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  StreamProperties props{};
  engine->QueryStreamProperties(&props);
  WaveWriter writer;
  if (!writer.Open(out, props.sampleRate)) {
    PrintError("cannot write " + out);
    return 1;
  }
  bool written = true;
  engine->SetWaveOutBackend(CreateCaptureWaveOutBackend(
      [&writer, &written](const uint8_t* data, uint32_t bytes) {
        return written = writer.Write(data, bytes / 4);
      }));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine->CloseStream();  // the device and its thread are gone: the writer is ours again
  if (!written || !writer.Finish()) {
    PrintError("cannot write " + out);
    return 1;
  }
  return 0;
}

bool ParseSeconds(const char* s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s, &end);
  return end != s && !*end && *v >= 0.0 && *v < 4294967.0;
}

bool ParseSample(const char* s, uint32_t* v) {
  char* end = nullptr;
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
  // Level matching is the engine's stage: the file goes the engine's road.
  if (positionFormat || po.Any() || rg.Any())
    return DecodeThroughEngine(in, out, positionFormat, from, fx, po, rg, queued);
  // The format as the engine detects it (by extension, else by content).
  VOdor* engine = CreateEngine();
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  const int format = engine->IdentifyFormat(in.c_str());
  const std::string detectError = engine->LastErrorText();
  engine->ReleaseEngine();
  if (format == 0) {
    PrintError(detectError);
    return 1;
  }
  DirectSource src;
  std::string err = src.Open(in, format);
  if (!err.empty()) {
    PrintError(err);
    return 1;
  }
  const uint32_t rate = src.decoder->QueryFormat()->sampleRate;
  WaveWriter writer;
  if (!writer.Open(out, rate)) {
    PrintError("cannot write " + out);
    return 1;
  }
  // 50 ms a request, as the engine asks.
  const uint32_t capacity = src.plan.framesPerBlock;
  std::vector<uint32_t> buffer(capacity);
  // With effects, the blocks go through the engine's stages on the way to the file.
  EffectChain chain;
  std::vector<uint32_t> processed;
  if (fx.Any() && !chain.Start(fx, rate)) return 1;
  for (;;) {
    DecodeRequest req{};
    req.buffer = buffer.data();
    req.frameCount = capacity;
    int r = src.decoder->DecodeSamples(&req);
    src.file.AfterRead();
    if (r == kDecodeEnd) break;
    if (r != kDecodeData) {
      PrintError(*src.decoder->ErrorText());
      return 1;
    }
    const uint32_t* frames = buffer.data();
    uint32_t count = req.frameCount;
    if (fx.Any()) {
      processed.clear();
      if (!chain.Push(buffer.data(), count, req.startPosition, req.endPosition, &processed)) return 1;
      frames = processed.data();
      count = static_cast<uint32_t>(processed.size());
    }
    if (count && !writer.Write(frames, count)) {
      PrintError("cannot write " + out);
      return 1;
    }
  }
  processed.clear();
  if (fx.Any() && (!chain.Finish(&processed) ||
                   (!processed.empty() && !writer.Write(processed.data(), static_cast<uint32_t>(processed.size()))))) {
    PrintError("cannot write " + out);
    return 1;
  }
  if (!writer.Finish()) {
    PrintError("cannot write " + out);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
