#pragma once
// What `convert` carries from its input into the file it wrote: the texts, ReplayGain
// values and the cover, in the output format's own tag (none for raw PCM and ADTS).
#include <string>

#include "engine/VOdor.h"

namespace lyra::cli {

// Reads the tags of `in` through the engine and writes them into the finished `out` of
// the given encoder format (engine/VOdorTagWriting.h). 0 when done (also when there is
// nothing to copy or the format holds no tags); 1 with the error printed when the output
// could not be tagged.
int CopyTags(VOdor* engine, const std::string& in, const std::string& out, int format);

}  // namespace lyra::cli
