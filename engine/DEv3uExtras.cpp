// The engine extras that are not built yet: recording and output files. Each
// operation fails with "Unknown error.".
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

#define LYRA_NOT_BUILT()      \
  do {                        \
    SetErrorCode(kErrUnknown); \
    return 0;                 \
  } while (0)

int DEv3u::CountInputDevices() { LYRA_NOT_BUILT(); }
int DEv3u::DescribeInputDevice(int, DeviceDescription*) { LYRA_NOT_BUILT(); }
int DEv3u::DescribeInputDeviceWide(int, DeviceDescription*) { LYRA_NOT_BUILT(); }
int DEv3u::SelectInputDevice(int) { LYRA_NOT_BUILT(); }

int DEv3u::SetOutputFile(const char*, int, int) { LYRA_NOT_BUILT(); }
int DEv3u::SetOutputFileWide(const char16_t*, int, int) { LYRA_NOT_BUILT(); }

#undef LYRA_NOT_BUILT

}  // namespace lyra
