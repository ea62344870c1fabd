#pragma once
// Writing tags into files for the commands that make or measure them (convert, loudness):
// the engine's tag library does the work, so tools need no road of their own into it.
#include <string>

#include "engine/VOdor.h"

namespace lyra {

// Gains in dB against the -18 LUFS reference, peaks linear (1.0 = full scale).
struct ReplayGainTagValues {
  double trackGain = 0, trackPeak = 0;
  bool hasAlbum = false;
  double albumGain = 0, albumPeak = 0;
};

// Whether the file's format has a tag for the values and the file may be written; false
// with the reason. Nothing is changed.
bool CanWriteReplayGainTags(const std::string& path, std::string* error);
// Writes the values into the file's native tag, rewriting only the tag; false with the
// reason and the file unchanged.
bool WriteReplayGainTags(const std::string& path, const ReplayGainTagValues& values, std::string* error);

// Copies the texts, ReplayGain values and front cover that `engine` reads from `in` into
// the finished file `out` of encoder format `encoderFormat` (its own tag; nothing for raw
// PCM and ADTS, nor when `in` has no tags). False only when `out` could not be tagged.
bool CopyFileTags(VOdor* engine, const std::string& in, const std::string& out, int encoderFormat);

}  // namespace lyra
