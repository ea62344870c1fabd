#pragma once
// What `convert` and `record` share: the encoder format of an output name, and a playback
// that only writes the engine's output file, run to its end.
#include <string>

#include "engine/VOdor.h"

namespace lyra::cli {

// The encoder format of OUT by its extension (mp3, ogg, wav, raw, pcm, flac, oga, aac,
// any case); 0 when there is none.
int EncoderFormatOf(const std::string& out);

// SetOutputFile(out, format, also-play 0) on the open stream, StartPlayback, and waits
// for the end. 0 when the file is complete; else 1 with the engine's text printed.
int WriteOutputFile(VOdor* engine, const std::string& out, int format);

}  // namespace lyra::cli
