/*
 * Presents raw samples without a header as a PCM stream. Setup stores rate, channels, sample size
 * and byte order; AttachSource refuses to run until one Setup has succeeded, then points the
 * inherited cursor at the source and fills in the format. DetachSource resets cursor and format
 * but keeps the parameters, so another source can be attached without a new Setup.
 */
#include "decoders/WPCMDecoder.h"

#include "decoders/DecoderErrorTables.h"
#include "decoders/BlockQueue.h"
#include "decoders/FrontBlock.h"

namespace lyra {

WPCMDecoder::WPCMDecoder() : PcmCursorDecoder(kPcmErrors, pcm_err::kNotSupported,
                               {pcm_err::kSeekBounds, pcm_err::kManagedSeek, pcm_err::kManagedReverse}, false) {}
WPCMDecoder::~WPCMDecoder() {
  DetachSource();
  Cleanup();
}

int WPCMDecoder::Setup(int rate, int channels, int bits, int bigEndian) {
  SetError(pcm_err::kNone);
  // These limits keep frameBytes in AttachSource between 1 and 4, so its division never meets
  // zero.
  if (rate <= 0) return Refuse(pcm_err::kRate);
  if (channels <= 0 || channels > 2) return Refuse(pcm_err::kChannels);
  if (bits != 8 && bits != 16) return Refuse(pcm_err::kBits);
  rate_ = static_cast<uint32_t>(rate);
  channels_ = static_cast<uint32_t>(channels);
  bits_ = static_cast<uint32_t>(bits);
  swap_ = bigEndian != 0 && bits == 16;  // bytes have no order
  setUp_ = true;
  return 1;
}

int WPCMDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(pcm_err::kNone);
  const uint8_t* block = nullptr;
  uint64_t size = 0;
  // A fed-later source may start empty: raw samples have no header to wait for.
  if (!setUp_ || (fedLater ? !source : !FrontBlock(source, &block, &size) || size > UINT32_MAX))
    return Refuse(pcm_err::kNotValid);
  attached_ = true;
  if (headerOnly) return 1;

  // 16-bit stereo gives 2 * 2 = 4 bytes, hence 1411200 bits per second at 44100 Hz.
  const uint32_t frameBytes = channels_ * (bits_ / 8);
  OpenCursor(block, size, rate_, channels_, bits_, false, swap_, rate_ * frameBytes * 8u);
  if (fedLater) {
    cursor_.fed = source;
    cursor_.fedRemaining = UINT64_MAX;
  }
  // Rounds down to whole frames: 10 bytes of 16-bit stereo count as 2.
  format_.length = static_cast<uint32_t>(size) / frameBytes;  // 0 when fed later
  format_.description = channels_ == 2 ? "RAW PCM UNCOMPRESSED STEREO" : "RAW PCM UNCOMPRESSED MONO";
  return 1;
}

int WPCMDecoder::DetachSource() {
  cursor_.Reset();
  format_ = StreamFormat{};
  attached_ = false;
  return 1;
}

}  // namespace lyra
