#include "encoders/WWaveEncoder.h"

#include <cstring>

namespace lyra {

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The 44-byte header. Sizes beyond 32 bits saturate: the data then runs to the file's
// end, as readers take a saturated size.
void MakeHeader(uint8_t h[44], uint32_t rate, uint64_t dataBytes) {
  const uint32_t data = dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, data + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, 2);
  PutLe32(h + 24, rate);
  PutLe32(h + 28, rate * 4);
  PutLe16(h + 32, 4);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data);
}

}  // namespace

int WWaveEncoder::Open(const std::string& path, uint32_t sampleRate) {
  if (sampleRate == 0 || sampleRate > 0xFFFFFFFFu / 4) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  rate_ = sampleRate;
  if (!CreateFile(path)) return kEncoderFileFailed;
  if (!raw_) {
    // Streaming sizes until Finish knows the real ones (a pipe keeps them).
    uint8_t h[44];
    MakeHeader(h, rate_, 0xFFFFFFFFu);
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
    uint8_t h[44];
    MakeHeader(h, rate_, dataBytes_);
    if (!file_.WriteAt(0, h, sizeof h)) {
      FailWrite();
      CloseFile();
      return false;
    }
  }
  return CloseFile();
}

}  // namespace lyra
