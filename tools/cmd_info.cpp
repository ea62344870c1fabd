#include <cstdio>

#include "tools/CliCommon.h"
#include "tools/DirectSource.h"

namespace lyra::cli {

int CmdInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: lyrabox-cli info FILE\n");
    return 2;
  }
  DirectSource src;
  std::string err = src.Open(argv[0]);
  if (!err.empty()) {
    PrintError(err);
    return 1;
  }
  const StreamFormat* f = src.decoder->QueryFormat();
  std::printf("format: %d\n", src.format);
  std::printf("sample rate: %u\nchannels: %u\nbits per sample: %u\nbit rate: %u\nvariable: %u\n"
              "length: %u\ndescription: %s\n",
              f->sampleRate, f->channels, f->bitsPerSample, f->bitRate, f->variableBitRate, f->length,
              f->description ? f->description : "");
  return 0;
}

}  // namespace lyra::cli
