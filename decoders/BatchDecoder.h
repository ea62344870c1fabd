#pragma once
// The decoders that decode batches of codec frames ahead into a buffer of their own
// (AAC, AC-3): DecodeSamples hands the batch out and calls for the next one.
#include <cstdint>
#include <memory>

#include "decoders/BlockQueue.h"
#include "decoders/DecoderBase.h"

namespace lyra {

class BatchDecoder : public DecoderBase {
 public:
  int DecodeSamples(DecodeRequest* request) override;

 protected:
  // noCodecCode: the text when the codec is gone; decodeFailedCode: when a batch failed
  // and nothing was written (kNoError: no text of its own).
  BatchDecoder(const ErrorTable& table, uint32_t noTagsCode, uint32_t noCodecCode, uint32_t decodeFailedCode)
      : DecoderBase(table, noTagsCode), noCodecCode_(noCodecCode), decodeFailedCode_(decodeFailedCode) {}

  // The next batch into out_ (outRead_, buffered_ set): kDecodeData, kDecodeEnd or
  // kDecodeFailed, forward or (backward_) the run before position_.
  virtual int DecodeBatch() = 0;
  virtual int DecodeBatchBackward() = 0;
  // Fed later: the next batch from the queue, or kDecodeNeedInput while it waits for the
  // feeder.
  virtual int DecodeBatchFed() = 0;
  virtual bool CodecReady() const = 0;

  std::unique_ptr<int16_t[]> out_;  // stereo frames
  uint32_t outRead_ = 0;            // next frame to hand out
  uint32_t buffered_ = 0;           // frames left from outRead_ on
  uint32_t position_ = 0;
  bool backward_ = false;
  bool attached_ = false;
  bool ended_ = false;
  BlockQueue* source_ = nullptr;
  bool fed_ = false;          // the source is fed later
  bool fedEnd_ = false;       // the feeder declared the end (the request's flag)
  uint32_t fedConsumed_ = 0;  // source blocks used up in this call

 private:
  const uint32_t noCodecCode_;
  const uint32_t decodeFailedCode_;
};

}  // namespace lyra
