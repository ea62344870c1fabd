#include "chain/SampleQueue.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "chain/WAudioProcessor.h"

namespace lyra {

// One allocation per block: this record, then the samples right behind it.
struct SampleQueue::Entry {
  Entry* following;
  uint8_t* read;       // next unread frame
  SampleBlock header;  // the pushed header; frames / startPosition shrink as frames go
  uint8_t* Samples() { return reinterpret_cast<uint8_t*>(this + 1); }
};

uint32_t SampleQueue::Store(const SampleBlock* block) {
  if (!block) return 0;
  const uint64_t bytes = uint64_t{block->frames} * block->frameBytes;
  if (bytes > std::numeric_limits<size_t>::max() - sizeof(Entry)) return 0;
  if (bytes && !block->data) return 0;
  void* memory = std::malloc(sizeof(Entry) + static_cast<size_t>(bytes));
  if (!memory) return 0;
  Entry* entry = new (memory) Entry{nullptr, nullptr, *block};
  entry->read = entry->Samples();
  if (bytes) std::memcpy(entry->read, block->data, static_cast<size_t>(bytes));

  ++blockCount_;
  frameCount_ += block->frames;
  if (last_) last_->following = entry; else first_ = entry;
  last_ = entry;
  return block->frames;
}

void SampleQueue::PopFront() {
  Entry* e = first_;
  first_ = e->following;
  if (!first_) last_ = nullptr;
  --blockCount_;
  frameCount_ -= e->header.frames;
  e->~Entry();
  std::free(e);
}

void SampleQueue::Clear() {
  while (first_) PopFront();
  blockCount_ = 0;
  frameCount_ = 0;
}

uint32_t SampleQueue::Pull(SampleBlock* request) {
  if (!request || request->frames == 0) return 0;
  // Blocks of zero frames hold nothing to copy and add no span: dropped unread.
  while (first_ && first_->header.frames == 0) PopFront();
  if (!first_) return 0;

  uint32_t n = request->frames;
  uint32_t copied = 0;
  auto* dst = static_cast<uint8_t*>(request->data);
  request->startPosition = first_->header.startPosition;
  request->endPosition = first_->header.startPosition;

  while (n > 0) {
    while (first_ && first_->header.frames == 0) PopFront();
    if (!first_) break;
    Entry* e = first_;
    SampleBlock& h = e->header;
    const uint32_t k = h.frames;
    if (k <= n) {
      // The whole remainder of this block.
      const size_t bytes = size_t{k} * h.frameBytes;
      if (bytes) std::memcpy(dst, e->read, bytes);
      dst += bytes;
      copied += k;
      n -= k;
      request->endPosition = h.endPosition;
      PopFront();
      continue;
    }
    // Part of it: split the position range in proportion to the frames taken. The
    // product can exceed 32 bits for long blocks, so it is formed in 64.
    const size_t bytes = size_t{n} * h.frameBytes;
    if (bytes) std::memcpy(dst, e->read, bytes);
    copied += n;
    uint32_t split;
    if (h.endPosition >= h.startPosition)
      split = h.startPosition + static_cast<uint32_t>(uint64_t{h.endPosition - h.startPosition} * n / k);
    else
      split = h.startPosition - static_cast<uint32_t>(uint64_t{h.startPosition - h.endPosition} * n / k);
    request->endPosition = split;
    h.startPosition = split;
    h.frames = k - n;
    frameCount_ -= n;
    e->read += bytes;
    n = 0;
  }
  return copied;
}

}  // namespace lyra
