// The engine extras that are not built yet: memory streams, queued files, range
// and backward play, fades, event callbacks and output
// levels. Each operation fails with "Unknown error."; each query reports the default
// (nothing held, zero levels).
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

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


int DEv3u::SetEventCallback(EngineEventCallback, uint32_t, void*) { LYRA_NOT_BUILT(); }


#undef LYRA_NOT_BUILT

}  // namespace lyra
