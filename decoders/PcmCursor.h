#pragma once
// The read cursor shared by the WAVE and raw PCM decoders: both step through packed
// integer frames in place and convert exactly the frames each call returns.
#include <cstdint>

#include "decoders/WAudioDecoder.h"

namespace lyra {

struct PcmCursor {
  const uint8_t* dataStart = nullptr;
  const uint8_t* lastByte = nullptr;  // last data byte; dataStart - 1 when there is none
  const uint8_t* read = nullptr;
  uint32_t frameBytes = 0;  // channels x bits / 8
  uint32_t bits = 0;        // 8, 16 or 32
  uint32_t channels = 0;    // 1 or 2
  uint32_t position = 0;
  bool backward = false;
  bool swapBytes = false;   // big-endian 16-bit source

  void Reset() { *this = PcmCursor{}; }
  // kDecodeData or kDecodeEnd; fills the request's count and positions.
  int Decode(DecodeRequest* request);
  // False when frame n does not start inside the data.
  bool Seek(uint32_t n);
};

}  // namespace lyra
