/*
 * Serves a request from the batch decoded ahead, picking the refill that suits the source and
 * direction, and turns the outcome into error text and queue figures.
 */
#include "decoders/BatchDecoder.h"

#include "decoders/BatchOutput.h"

namespace lyra {

int BatchDecoder::DecodeSamples(DecodeRequest* r) {
  SetError(kNoError);
  // Holds the raw pointer, so a refill must not reallocate out_ during the call.
  const BatchState batch{out_.get(), outRead_, buffered_, position_, backward_, ended_};
  if (r) {
    fedEnd_ = r->noMoreData != 0;
    fedConsumed_ = 0;
  }
  const BatchResult b = DecodeBatches(r, attached_ && out_, CodecReady(), batch, [this] {
    if (fed_) return DecodeBatchFed();
    return backward_ ? DecodeBatchBackward() : DecodeBatch();
  });
  // Fed later, the queue's state goes back with every request that was served.
  if (fed_ && attached_ && out_ && !b.refused && !b.noCodec) ReportQueue(r, *source_, fedConsumed_);
  if (b.noCodec) SetError(noCodecCode_);
  if (b.decodeFailed && decodeFailedCode_ != kNoError) SetError(decodeFailedCode_);
  return b.code;
}

}  // namespace lyra
