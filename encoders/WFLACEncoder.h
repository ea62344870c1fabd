#pragma once
// FLAC, native or in Ogg, through libFLAC's stream encoder at compression level 5 (the
// flac tool's default), lossless: the file decodes to the frames that went in, bit for
// bit. STREAMINFO (length, MD5) is written back at the end where the file can seek.
#include <FLAC/stream_encoder.h>

#include <vector>

#include "encoders/EncoderBase.h"

namespace lyra {

class WFLACEncoder final : public EncoderBase {
 public:
  explicit WFLACEncoder(bool ogg) : EncoderBase(ogg ? "OggFlacEncoder" : "FlacEncoder"), ogg_(ogg) {}
  ~WFLACEncoder() override;
  int Open(const std::string& path, uint32_t sampleRate) override;
  bool Encode(const int16_t* frames, uint32_t frameCount) override;
  bool Finish() override;

  // libFLAC's callbacks (C linkage through static members).
  EncoderFile& File() { return file_; }
  bool WriteBytes(const void* data, size_t bytes) { return Write(data, bytes); }

 private:
  bool CodecFailed();  // the encoder's state says why

  bool ogg_;
  FLAC__StreamEncoder* flac_ = nullptr;
  std::vector<int32_t> wide_;  // libFLAC takes 32-bit samples
};

}  // namespace lyra
