#include "fuzz/FuzzDecoder.h"

// The decoder lives in the on-demand module (build/lib/lyrabox/), loaded on the first input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lyra::fuzz::FuzzDecoderInput(lyra::kFormatGeneral, data, size);
}
