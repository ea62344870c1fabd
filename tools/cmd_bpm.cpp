#include <cstdio>
#include <memory>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

// The beats per minute the engine measures over the file's first seconds.
int CmdBpm(int argc, char** argv) {
  if (!OneFileArgument(argc, "bpm")) return 2;
  EngineHandle engine = NewEngine();
  if (!engine || !LoadOrReport(*engine, argv[0])) return 1;
  const int bpm = engine->MeasureBeatRate(0);
  if (bpm == 0) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  std::printf("%d\n", bpm);
  return 0;
}

}  // namespace lyra::cli
