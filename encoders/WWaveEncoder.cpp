#include "encoders/WWaveEncoder.h"

#include <cstring>

#include "platform/WaveHeader.h"

namespace lyra {

int WWaveEncoder::Open(const std::string& path, uint32_t sampleRate) {
  if (sampleRate == 0 || sampleRate > 0xFFFFFFFFu / 4) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  rate_ = sampleRate;
  if (!CreateFile(path)) return kEncoderFileFailed;
  if (!raw_) {
    // Streaming sizes until Finish knows the real ones (a pipe keeps them).
    uint8_t h[kWaveHeaderBytes];
    MakeWaveHeader(h, rate_, kWaveStreamingBytes);
    if (!Write(h, sizeof h)) return kEncoderFileFailed;
  }
  return kEncoderOpened;
}

bool WWaveEncoder::Encode(const int16_t* frames, uint32_t frameCount) {
  if (failed_) return false;
  // The engine's samples are little-endian 16-bit already: the bytes go as they are.
  if (!Write(frames, size_t{frameCount} * 4)) return false;
  dataBytes_ += uint64_t{frameCount} * 4;
  return true;
}

bool WWaveEncoder::Finish() {
  if (failed_) {
    CloseFile();
    return false;
  }
  if (!raw_ && file_.Seekable()) {
    uint8_t h[kWaveHeaderBytes];
    MakeWaveHeader(h, rate_, dataBytes_);
    if (!file_.WriteAt(0, h, sizeof h)) {
      FailWrite();
      CloseFile();
      return false;
    }
  }
  return CloseFile();
}

}  // namespace lyra
