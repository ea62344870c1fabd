#pragma once
// RIFF WAVE and RF64 with integer PCM or float samples, 1 to 8 channels (three and more
// mixed down to stereo as the FLAC decoder mixes them), decoded in place from the mapped
// file. A file cut short plays the whole frames it holds.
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
  OggDownmix downmix_;
};

// Searches [start, start + length) for the RIFF chunk id; returns its header or null.
// Never reads outside the range.
const uint8_t* FindChunk(const uint8_t* start, uint32_t length, const char id[4], bool fedLater);

}  // namespace lyra
