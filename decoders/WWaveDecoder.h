#pragma once
// RIFF WAVE with integer PCM (format tag 1), 8/16/32-bit, mono or stereo, decoded in
// place from the mapped file.
#include "decoders/PcmCursor.h"

namespace lyra {

class WWaveDecoder final : public PcmCursorDecoder {
 public:
  WWaveDecoder();
  ~WWaveDecoder() override;

  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;

 private:
  // The most of a fed-later source looked at for its header.
  static constexpr uint32_t kFedHeaderBytes = 4096;

  char description_[64] = {};
};

// Searches [start, start + length) for the RIFF chunk id; returns its header or null.
// Never reads outside the range.
const uint8_t* FindChunk(const uint8_t* start, uint32_t length, const char id[4], bool fedLater);

}  // namespace lyra
