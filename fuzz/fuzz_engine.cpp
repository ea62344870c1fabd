/*
 * Hands each libFuzzer input unchanged to FuzzEngineInput and returns its result.
 */
#include "fuzz/FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lyra::fuzz::FuzzEngineInput(data, size);
}
