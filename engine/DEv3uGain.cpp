// Level matching: the ReplayGain operations and the values each stream brings along.
// The stage itself (chain/WGainProcessor) sits between the input stage and the effects.
#include <cmath>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "tags/ReplayGain.h"

namespace lyra {

StreamGainValues DEv3u::GainOfMapping(const MappedFile& file) {
  StreamGainValues v;
  if (!file.IsOpen() || !file.Data() || file.Size() == 0) return v;
  ReplayGainInfo info;
  if (!ReadReplayGain(file.Data(), file.Size(), &info)) return v;
  if (file.Damaged()) return StreamGainValues{};  // read partly zeros: not to be trusted
  v.hasTrack = info.hasTrackGain;
  v.trackDb = info.trackGain;
  v.trackPeak = info.trackPeak;
  v.hasAlbum = info.hasAlbumGain;
  v.albumDb = info.albumGain;
  v.albumPeak = info.albumPeak;
  return v;
}

int DEv3u::SetReplayGainMode(int mode) {
  SetErrorCode(kErrNone);
  if (!replayGain.SetMode(mode)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryReplayGainMode() {
  SetErrorCode(kErrNone);
  return replayGain.Mode();
}

int DEv3u::SetReplayGainPreamp(int hundredthsDb) {
  SetErrorCode(kErrNone);
  if (hundredthsDb < kReplayGainMinHundredths || hundredthsDb > kReplayGainMaxHundredths ||
      !replayGain.SetPreamp(hundredthsDb / 100.0)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryReplayGainPreamp() {
  SetErrorCode(kErrNone);
  return static_cast<int>(std::lround(replayGain.Preamp() * 100.0));
}

int DEv3u::SetUntaggedGain(int hundredthsDb) {
  SetErrorCode(kErrNone);
  if (hundredthsDb < kReplayGainMinHundredths || hundredthsDb > kReplayGainMaxHundredths ||
      !replayGain.SetUntaggedGain(hundredthsDb / 100.0)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return 1;
}

int DEv3u::QueryUntaggedGain() {
  SetErrorCode(kErrNone);
  return static_cast<int>(std::lround(replayGain.UntaggedGain() * 100.0));
}

}  // namespace lyra
