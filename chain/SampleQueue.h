#pragma once
// First-in-first-out store of sample blocks: the one place a block is copied on its way
// through the chain. Each entry is a single allocation holding the bookkeeping, a copy of
// the block's header and its samples; a pull copies straight from there into the
// caller's buffer and splits a block in place, without moving its remainder.
//
// No lock of its own: the owning stage's caller serialises access (the engine's output
// lock on the road of playback).
#include <cstdint>

namespace lyra {

struct SampleBlock;

class SampleQueue {
 public:
  SampleQueue() = default;
  ~SampleQueue() { Clear(); }
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // Stores a copy of the block and its frames x frameBytes sample bytes. Returns the
  // block's frame count: 0 for a null block, a failed allocation, or a block of zero
  // frames (which is stored all the same and dropped by the next pull).
  uint32_t Store(const SampleBlock* block);

  // Copies up to request->frames frames into request->data, oldest first, and sets the
  // request's startPosition / endPosition to the span copied. Writes no other field.
  // Returns the frames copied; 0 (request untouched) on an empty queue, a null request
  // or a request for 0 frames. Each stored block's own frameBytes governs its copy: the
  // destination must hold frames x that many bytes.
  uint32_t Pull(SampleBlock* request);

  // Frees every entry.
  void Clear();

  int32_t BlockCount() const { return blockCount_; }
  // Frames stored and not yet pulled (64-bit so that no sum of blocks can overflow it).
  int64_t FrameCount() const { return frameCount_; }

 private:
  struct Entry;
  void PopFront();

  Entry* first_ = nullptr;
  Entry* last_ = nullptr;
  int32_t blockCount_ = 0;
  int64_t frameCount_ = 0;
};

}  // namespace lyra
