/*
 * Passes each fuzzer input to the shared decoder routine as kFormatOpus.
 */
#include "fuzz/FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lyra::fuzz::FuzzDecoderInput(lyra::kFormatOpus, data, size);
}
