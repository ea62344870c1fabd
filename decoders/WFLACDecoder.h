#pragma once
// FLAC through libFLAC's stream decoder, native or in an Ogg container (chosen at
// construction), reading the mapped file through memory callbacks. Every depth from 4 to
// 32 bits is reduced to 16 (the upper 16 bits kept, smaller depths shifted up); 3 to 8
// channels are mixed down to stereo.
// Threads: none of its own; the engine serialises every call (see WAudioDecoder.h).
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

#include "decoders/BatchOutput.h"
#include "decoders/BlockQueue.h"
#include "decoders/OggDownmix.h"
#include "decoders/OggFlacSource.h"
#include "decoders/DecoderBase.h"

namespace lyra {

class WFLACDecoder : public DecoderBase {
 public:
  explicit WFLACDecoder(bool ogg);
  ~WFLACDecoder() override;
  WFLACDecoder(const WFLACDecoder&) = delete;
  WFLACDecoder& operator=(const WFLACDecoder&) = delete;

  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

  // Frames one backward step decodes at most.
  static constexpr uint32_t kBackwardFrames = 11025;

  // For the library's callbacks.
  OggFlacSource& Memory() { return memory_; }
  // A fed-later source: the library reads by consuming the queue.
  bool Fed() const { return fed_ != nullptr; }
  bool FedAtEnd() const { return fedEnd_ && fed_->TotalBytes() == 0; }
  FLAC__StreamDecoderReadStatus ReadFed(FLAC__byte buffer[], size_t* bytes);
  void OnMetadata(const FLAC__StreamMetadata* metadata);
  FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__Frame* frame, const FLAC__int32* const* channels);

 private:
  struct StreamDecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
  };

  // Decodes FLAC frames until one is buffered: kDecodeData, kDecodeEnd or kDecodeFailed.
  int NextFrame();
  // Fills dst with frames [from, from + count) of the stream; false on a library failure.
  bool DecodeRange(uint32_t from, uint32_t count, uint32_t* dst);
  // What the end of the stream reports: the reason frames were left out, when they were.
  int EndResult();
  uint64_t FedFrameBytes() const;  // queued bytes that surely hold the next frame

  const bool ogg_;
  OggFlacSource memory_{};
  std::unique_ptr<FLAC__StreamDecoder, StreamDecoderDeleter> decoder_;
  OggDownmix downmix_;
  bool attached_ = false;
  bool backward_ = false;
  bool ended_ = false;
  bool streamInfoAccepted_ = false;
  bool delivered_ = false;  // a frame of this stream has been decoded
  uint32_t skipReason_ = 0;  // error code of the last frame left out, 0 when none was
  uint64_t totalSamples_ = 0;  // from STREAMINFO (else the last frame), 0 when unknown
  uint64_t decodedEnd_ = 0;    // the end of the farthest frame decoded, in samples
  // One decoded FLAC frame as 16-bit stereo; only grows while a stream is attached.
  FrameBuffer frames_;
  // One backward block, reversed.
  FrameBuffer back_;
  uint32_t position_ = 0;
  uint32_t backCursor_ = 0;
  char description_[32] = {};
  BlockQueue* fed_ = nullptr;  // the fed-later source, else null
  bool fedEnd_ = false;        // the feeder declared the end (the request's flag)
  bool fedWaiting_ = false;    // this call stopped for want of input
  uint32_t maxFrameBytes_ = 0;  // STREAMINFO's largest frame, 0 when not given
  uint32_t fedConsumed_ = 0;    // source blocks used up in this call
};

}  // namespace lyra
