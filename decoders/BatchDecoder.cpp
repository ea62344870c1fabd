#include "decoders/BatchDecoder.h"

#include "decoders/BatchOutput.h"

namespace lyra {

int BatchDecoder::DecodeSamples(DecodeRequest* r) {
  SetError(kNoError);
  const BatchState batch{out_.get(), outRead_, buffered_, position_, backward_, ended_};
  const BatchResult b = DecodeBatches(r, attached_ && out_, CodecReady(), batch,
                                      [this] { return backward_ ? DecodeBatchBackward() : DecodeBatch(); });
  if (b.noCodec) SetError(noCodecCode_);
  if (b.decodeFailed && decodeFailedCode_ != kNoError) SetError(decodeFailedCode_);
  return b.code;
}

}  // namespace lyra
