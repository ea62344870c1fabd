/*
 * Passes ReplayGain checks and writes on to the tag code, copying the caller's values field by
 * field into that layer's own record and returning its result unchanged.
 */
#include "engine/VOdorReplayGain.h"

#include "tags/ReplayGain.h"

namespace lyra {

bool CanWriteReplayGainTags(const std::string& path, std::string* error) {
  return CanWriteReplayGain(path, error);
}

bool WriteReplayGainTags(const std::string& path, const ReplayGainTagValues& values, std::string* error) {
  ReplayGainValues v;
  v.trackGain = values.trackGain;
  v.trackPeak = values.trackPeak;
  v.hasAlbum = values.hasAlbum;
  v.albumGain = values.albumGain;
  v.albumPeak = values.albumPeak;
  return WriteReplayGain(path, v, error);
}

}  // namespace lyra
