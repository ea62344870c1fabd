// record -o OUT.(wav|mp3|...) --seconds N [--device I] [--rate HZ]: N seconds of the
// sound-card input (the default one, or input device I) into a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"
#include "tools/OutputFileRun.h"
#include "tools/SafeOutput.h"

namespace lyra::cli {

namespace {

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return *text && *end == 0;
}
}  // namespace

int CmdRecord(int argc, char** argv) {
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
  EngineHandle engine(CreateEngine());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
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
  if (WriteOutputFile(engine.get(), target.WritePath(), format) != 0) return 1;
  return target.Commit() ? 0 : 1;
}

}  // namespace lyra::cli
