#pragma once
// A file opened straight on its decoder, chosen by extension: the mapped file queued as
// one block, attached and rewound as the engine does it.
#include <memory>
#include <string>

#include "decoders/DecoderFactory.h"
#include "decoders/BlockQueue.h"
#include "engine/MappedFile.h"

namespace lyra::cli {

// FormatCode for the file name's extension, 0 when it has none we know.
int FormatFromExtension(const std::string& path);

struct DirectSource {
  MappedFile file;
  BlockQueue queue{false};
  std::unique_ptr<WAudioDecoder> decoder;
  int format = 0;

  ~DirectSource() {
    if (decoder) decoder->DetachSource();
  }
  // Empty on success, else the text to report.
  std::string Open(const std::string& path);
  // The same with the FormatCode given (for example by the engine's detection).
  std::string Open(const std::string& path, int formatCode);
};

}  // namespace lyra::cli
