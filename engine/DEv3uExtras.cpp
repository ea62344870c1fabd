// The engine extras that are not built yet: memory streams, queued files, range
// and backward play, fades, effect settings, beat detection, recording and output
// files, event callbacks and output levels. Each operation fails with "Unknown error.";
// each query reports the default (nothing held, unity rate, zero levels).
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

namespace {
constexpr int kUnityPercent = 100;
}  // namespace

#define LYRA_NOT_BUILT()      \
  do {                        \
    SetErrorCode(kErrUnknown); \
    return 0;                 \
  } while (0)

int DEv3u::QueueFile(const char*, int) { LYRA_NOT_BUILT(); }
int DEv3u::QueueFileWide(const char16_t*, int) { LYRA_NOT_BUILT(); }
int DEv3u::OpenMemoryStream(int, int, const void*, uint32_t, int) { LYRA_NOT_BUILT(); }
int DEv3u::FeedMemoryStream(const void*, uint32_t) { LYRA_NOT_BUILT(); }
int DEv3u::IsBlockStillQueued(const void*) { return 0; }
void DEv3u::QueryMemoryStreamLoad(MemoryStreamLoad* record) {
  SetErrorCode(kErrNone);
  if (record) std::memset(record, 0, sizeof(*record));
}

int DEv3u::StartRangePlayback(int, const PlayPosition*, int, const PlayPosition*, int, int) {
  LYRA_NOT_BUILT();
}
int DEv3u::SetBackwardPlayback(int) { LYRA_NOT_BUILT(); }

void DEv3u::QueryOutputLevels(int* left, int* right) {
  SetErrorCode(kErrNone);
  if (left) *left = 0;
  if (right) *right = 0;
}
int DEv3u::StartVolumeFade(int, const PlayPosition*, int, int, int, const PlayPosition*, int,
                           int) {
  LYRA_NOT_BUILT();
}

int DEv3u::SwitchEqualizer(int) { LYRA_NOT_BUILT(); }
int DEv3u::DefineEqualizerBands(const int*, int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryEqualizerBands(int*, int) {
  SetErrorCode(kErrNone);
  return 0;
}
int DEv3u::SetEqualizerLevels(int, const int*, int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryEqualizerLevels(int* preamp, int*, int) {
  SetErrorCode(kErrNone);
  if (preamp) *preamp = 0;
  return 0;
}
int DEv3u::SetEqualizerPreamp(int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryEqualizerPreamp() {
  SetErrorCode(kErrNone);
  return 0;
}
int DEv3u::SetEqualizerBandLevel(int, int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryEqualizerBandLevel(int) {
  SetErrorCode(kErrNone);
  return 0;
}


int DEv3u::SwitchEcho(int) { LYRA_NOT_BUILT(); }
int DEv3u::SetEchoSettings(const EchoTap*, int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryEchoSettings(EchoTap*, int) {
  SetErrorCode(kErrNone);
  return 0;
}

int DEv3u::SetEventCallback(EngineEventCallback, uint32_t, void*) { LYRA_NOT_BUILT(); }

int DEv3u::ChangeRate(int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryRate() { return kUnityPercent; }
int DEv3u::ChangePitch(int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryPitch() { return kUnityPercent; }
int DEv3u::ChangeTempo(int) { LYRA_NOT_BUILT(); }
int DEv3u::QueryTempo() { return kUnityPercent; }
int DEv3u::SetCenterCut(int, int, int) { LYRA_NOT_BUILT(); }

int DEv3u::MeasureBeatRate(int) { LYRA_NOT_BUILT(); }

int DEv3u::MeasureFileBeatRate(const char* fileName, int format, int method) {
  SetErrorCode(kErrNone);
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::u16string wide;
  try {
    wide = Utf8ToUtf16(fileName);
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  return MeasureFileBeatRateWide(wide.c_str(), format, method);
}

// Measuring a file that is not open always fails.
int DEv3u::MeasureFileBeatRateWide(const char16_t*, int, int) {
  SetErrorCode(kErrBeatDetection);
  return 0;
}

int DEv3u::CountInputDevices() { LYRA_NOT_BUILT(); }
int DEv3u::DescribeInputDevice(int, DeviceDescription*) { LYRA_NOT_BUILT(); }
int DEv3u::DescribeInputDeviceWide(int, DeviceDescription*) { LYRA_NOT_BUILT(); }
int DEv3u::SelectInputDevice(int) { LYRA_NOT_BUILT(); }

int DEv3u::SetOutputFile(const char*, int, int) { LYRA_NOT_BUILT(); }
int DEv3u::SetOutputFileWide(const char16_t*, int, int) { LYRA_NOT_BUILT(); }

#undef LYRA_NOT_BUILT

}  // namespace lyra
