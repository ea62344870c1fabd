#include "encoders/WMp3Encoder.h"

#include <lame/lame.h>

namespace lyra {

namespace {
constexpr uint32_t kChunkFrames = 8192;  // lame's output bound grows with the input
constexpr float kVbrQuality = 2.0f;      // lame -V2
}  // namespace

WMp3Encoder::~WMp3Encoder() {
  if (lame_) lame_close(lame_);
}

int WMp3Encoder::Open(const std::string& path, uint32_t sampleRate) {
  lame_ = lame_init();
  if (!lame_) {
    Fail(kEncErrMemory);
    return kEncoderCodecFailed;
  }
  if (sampleRate > 0x7FFFFFFF) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  lame_set_in_samplerate(lame_, static_cast<int>(sampleRate));
  lame_set_num_channels(lame_, 2);
  lame_set_VBR(lame_, vbr_default);
  lame_set_VBR_quality(lame_, kVbrQuality);
  lame_set_write_id3tag_automatic(lame_, 0);
  // The file first: whether it can seek decides the information frame.
  if (!CreateFile(path)) return kEncoderFileFailed;
  tagged_ = file_.Seekable();
  lame_set_bWriteVbrTag(lame_, tagged_ ? 1 : 0);
  if (lame_init_params(lame_) < 0) {
    return OpenFailed(kEncErrCodecInit);
  }
  try {
    out_.resize(kChunkFrames * 5 / 4 + 7200);  // lame's documented worst case
  } catch (...) {
    return OpenFailed(kEncErrMemory);
  }
  return kEncoderOpened;
}

bool WMp3Encoder::Encode(const int16_t* frames, uint32_t frameCount) {
  if (failed_) return false;
  while (frameCount > 0) {
    const uint32_t n = frameCount < kChunkFrames ? frameCount : kChunkFrames;
    // lame takes the samples as non-const but only reads them.
    const int got = lame_encode_buffer_interleaved(lame_, const_cast<short*>(frames),
                                                   static_cast<int>(n), out_.data(),
                                                   static_cast<int>(out_.size()));
    if (got < 0) return Fail(kEncErrCodec);
    if (got > 0 && !Write(out_.data(), static_cast<size_t>(got))) return false;
    frames += size_t{n} * 2;
    frameCount -= n;
  }
  return true;
}

bool WMp3Encoder::Finish() {
  if (failed_) {
    CloseFile();
    return false;
  }
  const int got = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
  if (got < 0) {
    Fail(kEncErrCodec);
    CloseFile();
    return false;
  }
  if (got > 0 && !Write(out_.data(), static_cast<size_t>(got))) {
    CloseFile();
    return false;
  }
  if (tagged_) {
    // The placeholder is the file's first frame: nothing is written before it.
    unsigned char tag[2880];  // the largest layer III frame
    const size_t n = lame_get_lametag_frame(lame_, tag, sizeof tag);
    if (n > sizeof tag) {
      Fail(kEncErrCodec);
      CloseFile();
      return false;
    }
    if (n > 0 && !file_.WriteAt(0, tag, n)) {
      FailWrite();
      CloseFile();
      return false;
    }
  }
  return CloseFile();
}

}  // namespace lyra
