#pragma once
// The ID3 tags around an MPEG audio or AAC stream: an ID3v1 tag at the end and an ID3v2
// tag at the start are trimmed away before the frames are looked for.
#include <cstddef>
#include <cstdint>

namespace lyra {

class BlockQueue;

// When the ID3v2 tag at the start is skipped.
enum class Id3v2Skip {
  kBeforeFrameSync,  // only when a frame sync follows it directly, with room for a frame
  kInsideData,       // whenever it ends inside the data
};

// Drops a 128-byte ID3v1 tag ("TAG") from the end of [*start, *start + *size), then skips
// the ID3v2 tag at the start by the rule given. Bytes beyond *size are never read.
void TrimId3Tags(const uint8_t** start, size_t* size, Id3v2Skip rule);

// Fed later: the first *n bytes of the queue, peeked into window (room for capacity),
// are looked at; an ID3v2 tag there is consumed and *n set to what is peeked after it.
// False when the queue does not hold more than the whole tag.
bool SkipQueuedId3v2(BlockQueue* source, uint8_t* window, uint32_t capacity, uint32_t* n);

}  // namespace lyra
