#include <cstdio>
#include <memory>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {
struct EngineRelease {
  void operator()(VOdor* e) const {
    if (e) e->ReleaseEngine();
  }
};
}  // namespace

// The format the engine detects and the properties of the stream it opens.
int CmdInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: lyrabox-cli info FILE\n");
    return 2;
  }
  std::unique_ptr<VOdor, EngineRelease> engine(CreateEngine());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  const int format = engine->IdentifyFormat(argv[0]);
  if (format == 0 || !engine->LoadFile(argv[0], format)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  StreamProperties p;
  engine->QueryStreamProperties(&p);
  std::printf("format: %d\n", format);
  std::printf("sample rate: %u\nchannels: %d\nbit rate: %u kbit/s\nvariable: %d\n", p.sampleRate,
              p.channelCount, p.bitrateKbps, p.variableBitrate);
  std::printf("length: %u samples\nlength ms: %u\nduration: %u:%02u:%02u.%03u\n", p.lengthSamples,
              p.lengthMilliseconds, p.hours, p.minutes, p.seconds, p.milliseconds);
  std::printf("description: %s\n", p.description ? p.description : "");
  return 0;
}

}  // namespace lyra::cli
