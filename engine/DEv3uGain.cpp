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

namespace {

// A gain of the stage's in hundredths of dB: range checked here (error 6), stored by set.
template <class Set>
bool StoreHundredths(int hundredthsDb, Set set) {
  return hundredthsDb >= kReplayGainMinHundredths && hundredthsDb <= kReplayGainMaxHundredths &&
         set(hundredthsDb / 100.0);
}

int Hundredths(double db) { return static_cast<int>(std::lround(db * 100.0)); }

}  // namespace

int DEv3u::SetReplayGainPreamp(int hundredthsDb) {
  SetErrorCode(kErrNone);
  if (StoreHundredths(hundredthsDb, [&](double db) { return replayGain.SetPreamp(db); })) return 1;
  SetErrorCode(kErrInvalidParameters);
  return 0;
}

int DEv3u::QueryReplayGainPreamp() {
  SetErrorCode(kErrNone);
  return Hundredths(replayGain.Preamp());
}

int DEv3u::SetUntaggedGain(int hundredthsDb) {
  SetErrorCode(kErrNone);
  if (StoreHundredths(hundredthsDb, [&](double db) { return replayGain.SetUntaggedGain(db); })) return 1;
  SetErrorCode(kErrInvalidParameters);
  return 0;
}

int DEv3u::QueryUntaggedGain() {
  SetErrorCode(kErrNone);
  return Hundredths(replayGain.UntaggedGain());
}

}  // namespace lyra
