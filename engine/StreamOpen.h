#pragma once
// Steps of opening a file shared by the engine's stream, its queued streams and its tag
// reads, so all refuse the same files with the same text: the file name's conversion,
// mapping the file into the decoder's queue, and the memory a stream of a rate may claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoders/BlockQueue.h"
#include "engine/MappedFile.h"

namespace lyra {

// Maps path and queues the whole mapping as the queue's one block. False ("File open
// error.") when the file cannot be opened, is not a regular file (nothing is waited on:
// a FIFO is refused at once), is empty, or is larger than 4 GiB - 1; nothing is held then.
bool MapIntoQueue(const std::string& path, MappedFile& file, BlockQueue& queue);

// Decode block plus output ring of one stream, at most (real streams need a few MB).
inline constexpr uint64_t kMaxStreamBytes = uint64_t{512} << 20;

// The 50 ms blocks of a stream at rate with a ring of bufferMs.
struct StreamGeometry {
  uint32_t framesPerBlock = 0;  // F: 50 ms of frames, at least 1
  uint32_t blockBytes = 0;      // 4 x F
  uint32_t buffers = 0;         // N: bufferMs / 50, rounded
};

// The engine error for a stream at rate with a ring of bufferMs (100 ms and more):
// kErrNone with the geometry filled in, kErrUnknown for a rate of 0, kErrMemory when a
// header's rate (or the buffer setting) would make it claim more than kMaxStreamBytes.
uint32_t PlanStream(uint32_t rate, int32_t bufferMs, StreamGeometry* geometry);

// The engine's one conversion of names and texts between its wide (UTF-16) and narrow
// (UTF-8, surrogate-escaped) forms; false only when memory runs out.
bool ToNarrow(const char16_t* text, std::string* out);
bool ToWide(const char* text, std::u16string* out);

// The stream format the first bytes of a file show (after an ID3v2 tag for the frame
// formats): Opus and FLAC in Ogg by their first packet (any other Ogg is taken for Vorbis),
// RIFF/RF64 WAVE, native FLAC,
// ADTS AAC, AC-3, and MPEG audio when two frame headers follow each other. 0 when none.
int FormatFromContent(const uint8_t* data, size_t size);

// The format to open a file with when its name says byName (0: nothing we know): the
// content's when the name gives none, or when the content says another format and the
// name's decoder refuses the file; else byName. `data` is the whole file.
int ChooseFormat(int byName, const uint8_t* data, size_t size);

}  // namespace lyra
