#pragma once
// A file that opens but holds no audio (a download cut after its headers: the header
// parses, no frame decodes) is refused at the open like a file that does not open, so
// a player moves on at once instead of playing an item of silence.
#include "decoders/WAudioDecoder.h"

namespace lyra {

enum class ProbeResult { kAudio, kNoAudio, kFailed };

// Decodes the first frames of an attached decoder and rewinds it to sample 0 (the
// decoder's exact seek). kFailed when the decoder failed (its error text is set).
ProbeResult ProbeFirstFrames(WAudioDecoder* decoder);

// The text of a refusal: the decoder's own for a failure that has one, else
// "No audio in file.".
const char16_t* ProbeErrorText(ProbeResult result, WAudioDecoder* decoder);

}  // namespace lyra
