#pragma once
// A file that opens but holds no audio (a download cut after its headers: the header
// parses, no frame decodes) is refused at the open like a file that does not open, so
// a player moves on at once instead of playing an item of silence.
#include "decoders/BlockQueue.h"
#include "decoders/WAudioDecoder.h"
#include "engine/MappedFile.h"

namespace lyra {

enum class ProbeResult { kAudio, kNoAudio, kFailed };

// Decodes the first frames of a decoder attached to the whole of `file`, queued in
// `source`, and brings it back to its first frame: by its exact seek to 0, or, where the
// decoder cannot seek there (a stream whose length it does not know), by queueing the
// mapping afresh and attaching again, so nothing of the start is lost. kFailed when the
// decoder failed (its error text is set).
ProbeResult ProbeFirstFrames(WAudioDecoder* decoder, const MappedFile& file, BlockQueue& source);

// The text of a refusal: the decoder's own for a failure that has one, else
// "No audio in file.".
const char16_t* ProbeErrorText(ProbeResult result, WAudioDecoder* decoder);

}  // namespace lyra
