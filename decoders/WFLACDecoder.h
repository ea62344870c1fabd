#pragma once
// FLAC through libFLAC's stream decoder, native or in an Ogg container (chosen at
// construction), reading the mapped file through memory callbacks.
// Threads: none of its own; the engine serialises every call (see WAudioDecoder.h).
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

#include "decoders/OggFlacSource.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

class WFLACDecoder : public WAudioDecoder {
 public:
  explicit WFLACDecoder(bool ogg);
  ~WFLACDecoder() override;
  WFLACDecoder(const WFLACDecoder&) = delete;
  WFLACDecoder& operator=(const WFLACDecoder&) = delete;

  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  StreamFormat* QueryFormat() override;
  const char16_t** ReadTags(int selector, int a, int b, int c, int d) override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;
  const char16_t** ErrorText() override;

  // Frames one backward step decodes at most.
  static constexpr uint32_t kBackwardFrames = 11025;

  // For the library's callbacks.
  OggFlacSource& Memory() { return memory_; }
  void OnMetadata(const FLAC__StreamMetadata* metadata);
  FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__Frame* frame, const FLAC__int32* const* channels);

 private:
  struct StreamDecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
  };

  void SetError(uint32_t code);
  int Fail(uint32_t code);
  void DropBuffered() { readFrame_ = buffered_ = 0; }
  // Copies buffered frames into out; returns how many.
  uint32_t TakeBuffered(uint8_t* out, uint32_t room);
  int DecodeForward(DecodeRequest* request);
  int DecodeBackward(DecodeRequest* request);
  // Fills back_ with frames [from, from + count) of the stream; false on a library failure.
  bool DecodeRange(uint32_t from, uint32_t count);

  const bool ogg_;
  StreamFormat format_{};
  const char16_t* errorText_;
  OggFlacSource memory_{};
  std::unique_ptr<FLAC__StreamDecoder, StreamDecoderDeleter> decoder_;
  bool attached_ = false;
  bool backward_ = false;
  bool ended_ = false;
  bool streamInfoAccepted_ = false;
  uint64_t totalSamples_ = 0;  // from STREAMINFO, 0 when unknown
  // One decoded FLAC frame as 16-bit stereo; only grows while a stream is attached.
  std::unique_ptr<uint32_t[]> frames_;
  uint32_t frameCapacity_ = 0;
  uint32_t readFrame_ = 0;
  uint32_t buffered_ = 0;
  // One backward block, reversed.
  std::unique_ptr<uint32_t[]> back_;
  uint32_t backRead_ = 0;
  uint32_t backBuffered_ = 0;
  uint32_t position_ = 0;
  uint32_t backCursor_ = 0;
};

}  // namespace lyra
