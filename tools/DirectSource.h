#pragma once
// A file opened straight on its decoder, chosen by extension (by content where the
// extension's decoder refuses it): the mapped file queued as
// one block, attached and rewound as the engine does it, with the engine's texts and its
// cap on what a header can make a stream allocate.
#include <memory>
#include <string>

#include "decoders/DecoderFactory.h"
#include "decoders/BlockQueue.h"
#include "engine/MappedFile.h"
#include "engine/StreamOpen.h"

namespace lyra::cli {

// FormatCode for the file name's extension, 0 when it has none we know.
int FormatFromExtension(const std::string& path);

// The engine's default ring, whose memory cap decides which rates open.
inline constexpr int32_t kEngineBufferMs = 500;

struct DirectSource {
  MappedFile file;
  BlockQueue queue{false};
  std::unique_ptr<WAudioDecoder> decoder;
  int format = 0;
  StreamGeometry plan;  // 50 ms blocks as the engine would cut them

  ~DirectSource() {
    if (decoder) decoder->DetachSource();
  }
  // Empty on success, else the text to report.
  std::string Open(const std::string& path);
  // The same with the FormatCode given (for example by the engine's detection).
  std::string Open(const std::string& path, int formatCode);
};

}  // namespace lyra::cli
