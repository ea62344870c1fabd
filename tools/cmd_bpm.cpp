#include <cstdio>
#include <memory>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

// The beats per minute the engine measures over the file's first seconds.
int CmdBpm(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: lyrabox-cli bpm FILE\n");
    return 2;
  }
  EngineHandle engine(CreateEngine());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  if (!engine->LoadFile(argv[0], kFormatAuto)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  const int bpm = engine->MeasureBeatRate(0);
  if (bpm == 0) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  std::printf("%d\n", bpm);
  return 0;
}

}  // namespace lyra::cli
