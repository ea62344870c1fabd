#pragma once
// The part of DecodeSamples that batch decoders share: frames decoded ahead of the
// caller sit in the decoder's own buffer and are handed out in the caller's amounts;
// when the buffer runs dry the decoder's refill decodes the next batch.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoders/WAudioDecoder.h"

namespace lyra {

// The decoder's batch state, by reference: refill() updates the same fields.
struct BatchState {
  const int16_t* frames;  // stereo frames of the current batch
  uint32_t& read;         // next frame to hand out
  uint32_t& buffered;     // frames left from read on
  uint32_t& position;     // stream position of the next frame handed out
  bool backward;
  bool& ended;
};

// Fills the request (capacity: its frame count as the caller asked) from the batch,
// calling refill() -> kDecodeData / kDecodeEnd / kDecodeFailed for each new batch.
// Returns kDecodeData with the frames written, else the refill's end or failure.
template <typename Refill>
int DrainBatches(DecodeRequest* r, uint32_t capacity, BatchState c, Refill refill) {
  auto* dst = static_cast<uint8_t*>(r->buffer);
  uint32_t written = 0;
  int result = kDecodeData;
  r->startPosition = c.position;
  while (written < capacity) {
    if (c.buffered == 0) {
      if (c.ended) {
        result = kDecodeEnd;
        break;
      }
      const int batch = refill();
      if (batch != kDecodeData) {
        if (batch == kDecodeEnd) c.ended = true;
        result = batch;
        break;
      }
      if (written == 0) r->startPosition = c.position;
      continue;
    }
    const uint32_t n = std::min(capacity - written, c.buffered);
    std::memcpy(dst + static_cast<size_t>(written) * 4, c.frames + static_cast<size_t>(c.read) * 2,
                static_cast<size_t>(n) * 4);
    c.read += n;
    c.buffered -= n;
    written += n;
    c.position = c.backward ? c.position - n : c.position + n;
  }
  r->frameCount = written;
  r->endPosition = c.position;
  if (written || capacity == 0) return kDecodeData;
  return result == kDecodeData ? kDecodeEnd : result;
}

// Ends a DecodeSamples call that wrote `written` frames from `position` on: kDecodeData
// with the request's count and positions set and the position moved on; otherwise
// kDecodeFailed when the decoding behind it failed, else kDecodeEnd.
inline int FinishRequest(DecodeRequest* r, uint32_t written, uint32_t& position, bool backward,
                         bool failed) {
  r->frameCount = written;
  if (!written) return failed ? kDecodeFailed : kDecodeEnd;
  r->startPosition = position;
  position = backward ? position - written : position + written;
  r->endPosition = position;
  return kDecodeData;
}

}  // namespace lyra
