// convert FILE -o OUT.(mp3|ogg|wav|flac|oga|aac|raw) [EFFECTS]: the file played through the
// engine (chain and effects included) into an encoder instead of the sound device, as fast
// as it decodes; the input's tags and cover follow into the output's own tag.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"
#include "tools/EffectOptions.h"
#include "tools/GainOptions.h"
#include "tools/OutputFileRun.h"
#include "tools/SafeOutput.h"
#include "tools/TagCopy.h"

namespace lyra::cli {

int CmdConvert(int argc, char** argv) {
  EffectOptions fx;
  GainOptions rg;
  std::string in, out;
  for (int i = 0; i < argc; ++i) {
    int taken = fx.Parse(argc, argv, &i);
    if (!taken) taken = rg.Parse(argc, argv, &i);
    if (taken < 0) return 2;
    if (taken) continue;
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (in.empty()) {
      in = argv[i];
    } else {
      in.clear();
      break;
    }
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: lyrabox-cli convert FILE -o OUT.(mp3|ogg|wav|flac|oga|aac|raw) [EFFECTS]"
                 " [--replaygain off|track|album] [--rg-preamp DB]\n");
    return 2;
  }
  const int format = EncoderFormatOf(out);
  if (!format) {
    PrintError("Unsupported encoder format.");
    return 2;
  }
  EngineHandle engine = NewEngine();
  if (!engine) return 1;
  SafeOutput target;
  if (!target.Prepare(out, {in})) return 1;
  if (fx.Any() && !fx.ApplyTo(engine.get())) return 1;
  if (rg.Any() && !rg.ApplyTo(engine.get())) return 1;
  if (!LoadOrReport(*engine, in.c_str())) return 1;
  if (WriteOutputFile(engine.get(), target.WritePath(), format) != 0) return 1;
  // Tagged before it takes the target's name: a failed tag leaves no file behind.
  if (CopyTags(engine.get(), in, target.WritePath(), format) != 0) return 1;
  return target.Commit() ? 0 : 1;
}

}  // namespace lyra::cli
