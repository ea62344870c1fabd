/*
 * Feeds 16-bit stereo frames to libFLAC, which hands the encoded bytes back through callbacks that
 * reach the encoder's file by the client pointer. Open must succeed before Encode, and Finish
 * drains libFLAC before the file closes. The sticky failed_ flag links both sides: a failed write
 * sets it, with its text, inside the callback, and the method that called libFLAC then leaves that
 * text standing.
 */
#include "encoders/WFLACEncoder.h"

#include <FLAC/stream_encoder.h>

#include "encoders/WVorbisEncoder.h"

namespace lyra {

namespace {

constexpr unsigned kCompressionLevel = 5;
constexpr uint32_t kChunkFrames = 4096;

FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* client) {
  return static_cast<WFLACEncoder*>(client)->WriteBytes(buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  EncoderFile& f = static_cast<WFLACEncoder*>(client)->File();
  // On a pipe, "unsupported" makes libFLAC skip rewriting STREAMINFO; an error status would fail
  // the whole encode.
  if (!f.Seekable()) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  return f.Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  EncoderFile& f = static_cast<WFLACEncoder*>(client)->File();
  if (!f.Seekable()) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
  uint64_t at = 0;
  if (!f.Tell(&at)) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

FLAC__StreamEncoderReadStatus OnRead(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes,
                                     void* client) {
  EncoderFile& f = static_cast<WFLACEncoder*>(client)->File();
  if (!f.Seekable()) return FLAC__STREAM_ENCODER_READ_STATUS_UNSUPPORTED;
  const long n = f.Read(buffer, *bytes);
  // Tested before the cast below, which would turn -1 into a huge byte count.
  if (n < 0) return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
  *bytes = static_cast<size_t>(n);
  return n == 0 ? FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
}

}  // namespace

WFLACEncoder::~WFLACEncoder() {
  // An unfinished encoder writes nothing more when deleted: the file stays as it stands.
  if (flac_) FLAC__stream_encoder_delete(flac_);
}

int WFLACEncoder::Open(const std::string& path, uint32_t sampleRate) {
  flac_ = FLAC__stream_encoder_new();
  // Until CreateFile succeeds, Fail is enough; after it, OpenFailed also removes the new file.
  if (!flac_) {
    Fail(kEncErrMemory);
    return kEncoderCodecFailed;
  }
  FLAC__stream_encoder_set_verify(flac_, false);
  FLAC__stream_encoder_set_compression_level(flac_, kCompressionLevel);
  FLAC__stream_encoder_set_channels(flac_, 2);
  FLAC__stream_encoder_set_bits_per_sample(flac_, 16);
  if (!FLAC__stream_encoder_set_sample_rate(flac_, sampleRate)) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  if (ogg_) FLAC__stream_encoder_set_ogg_serial_number(flac_, OggSerialFor(path, sampleRate));
  if (!CreateFile(path)) return kEncoderFileFailed;
  // Init already writes the stream header through OnWrite, so the file must exist by now, and a
  // write error can surface here with failed_ set.
  const FLAC__StreamEncoderInitStatus s =
      ogg_ ? FLAC__stream_encoder_init_ogg_stream(flac_, OnRead, OnWrite, OnSeek, OnTell, nullptr, this)
           : FLAC__stream_encoder_init_stream(flac_, OnWrite, OnSeek, OnTell, nullptr, this);
  if (s != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // A rate that FLAC cannot hold, or not in its streamable subset (over 655350 Hz), is
    // refused here.
    if (failed_) return kEncoderFileFailed;
    const bool rate = s == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE ||
                      s == FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE;
    return OpenFailed(rate ? kEncErrRate : kEncErrCodecInit);
  }
  try {
    wide_.resize(size_t{kChunkFrames} * 2);
  } catch (...) {
    return OpenFailed(kEncErrMemory);
  }
  return kEncoderOpened;
}

bool WFLACEncoder::CodecFailed() {
  // A failed write has its own text already; anything else is the codec's.
  if (!failed_) Fail(kEncErrCodec);
  return false;
}

bool WFLACEncoder::Encode(const int16_t* frames, uint32_t frameCount) {
  if (failed_) return false;
  while (frameCount > 0) {
    // Bounds n by what wide_ holds: 10000 frames go as 4096, 4096 and 1808.
    const uint32_t n = frameCount < kChunkFrames ? frameCount : kChunkFrames;
    for (uint32_t i = 0; i < 2 * n; ++i) wide_[i] = frames[i];
    if (!FLAC__stream_encoder_process_interleaved(flac_, wide_.data(), n)) return CodecFailed();
    // Advances by samples, two per frame, while frameCount counts frames.
    frames += size_t{n} * 2;
    frameCount -= n;
  }
  return true;
}

bool WFLACEncoder::Finish() {
  // After a failure libFLAC is not finished, so it adds nothing to the broken file.
  if (failed_) {
    CloseFile();
    return false;
  }
  // Encodes the last partial block and goes back to fill in STREAMINFO, both through the
  // callbacks, so the file must still be open.
  const bool finished = FLAC__stream_encoder_finish(flac_) != 0;
  if (!finished) CodecFailed();
  // Returns false if finishing failed, even when the close itself succeeds, because failed_ is
  // set.
  return CloseFile();
}

}  // namespace lyra
