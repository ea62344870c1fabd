#pragma once
// The read cursor shared by the WAVE and raw PCM decoders: both step through packed
// frames in place and convert exactly the frames each call returns. Offsets are 64-bit,
// so data of any size up to 4 GiB - 1 is walked without wrapping.
#include <cstdint>

#include "decoders/WAudioDecoder.h"

namespace lyra {

struct PcmCursor {
  const uint8_t* dataStart = nullptr;
  const uint8_t* lastByte = nullptr;  // last data byte; dataStart - 1 when there is none
  const uint8_t* read = nullptr;
  uint32_t frameBytes = 0;  // channels x bits / 8
  uint32_t bits = 0;        // integer 8, 16, 24 or 32; float 32 or 64
  bool floating = false;    // IEEE float samples, scaled, clipped and rounded to 16 bits
  uint32_t channels = 0;    // 1 or 2
  uint32_t position = 0;
  bool backward = false;
  bool swapBytes = false;   // big-endian 16-bit source

  void Reset() { *this = PcmCursor{}; }
  // kDecodeData or kDecodeEnd (kDecodeFailed without a request); fills the request's
  // count and positions.
  int Decode(DecodeRequest* request);
  // False when frame n does not start inside the data.
  bool Seek(uint32_t n);
};

}  // namespace lyra
