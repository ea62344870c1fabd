#pragma once
// Last stage of the chain: blocks that reach it are copied into its queue, and the sound
// output pulls frames from there into device buffers. No lock: the engine's output lock
// serialises PushData, PullData, Flush and Clear (see WAudioProcessor.h).
#include "chain/WAudioProcessor.h"

namespace lyra {

class WOutputProcessor final : public WAudioProcessor {
 public:
  WOutputProcessor() = default;
  ~WOutputProcessor() = default;

  // Stores a copy of the block (or hands it on if a next stage were set). A failed store,
  // and a block of zero frames, record "WOutputProcessor::PushData->Can't add data to
  // queue." and return 0.
  int PushData(SampleBlock* block) override;
  int Reserved(int32_t a, int32_t b, int32_t c) override;  // 0
  // Validates the format like the effect stages, stores it, forwards.
  int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
  int Enable(int forward, int on) override;  // forwards only
  int Clear(int forward) override;           // empties the queue, forwards
  int Flush(int forward) override;           // forwards only; 1 at the end of the chain

  // Copies up to request->frames queued frames to request->data and sets the request's
  // startPosition / endPosition to the span copied; writes no other field. Returns the
  // frames copied, 0 when the queue is empty, the request is null or asks for 0 frames.
  uint32_t PullData(SampleBlock* request) { return queue.Pull(request); }

  int64_t QueuedFrames() const { return queue.FrameCount(); }
  int32_t QueuedBlocks() const { return queue.BlockCount(); }
};

}  // namespace lyra
