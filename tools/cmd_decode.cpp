#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"
#include "tools/DirectSource.h"

namespace lyra::cli {

int CmdDecode(int argc, char** argv) {
  std::string in, out;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    else if (in.empty()) in = argv[i];
    else in.clear(), out.clear(), i = argc;
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: lyrabox-cli decode FILE -o OUT.wav  (OUT may be - for stdout)\n");
    return 2;
  }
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
    if (!writer.Write(buffer.data(), req.frameCount)) {
      PrintError("cannot write " + out);
      return 1;
    }
  }
  if (!writer.Finish()) {
    PrintError("cannot write " + out);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
