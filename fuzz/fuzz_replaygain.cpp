// The ReplayGain reader on hostile bytes: the container is recognised from the bytes
// themselves, every tag kind and the LAME tag's scan run on what they find.
#include "tags/ReplayGain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lyra::ReplayGainInfo info;
  lyra::ReadReplayGain(data, size, &info);
  return 0;
}
