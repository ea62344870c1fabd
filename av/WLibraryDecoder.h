#pragma once
// The formats without a decoder of their own (WavPack, AIFF/AIFC, CAF, APE, TTA, WMA,
// Musepack, DSF/DFF) through libavformat and libavcodec, reading the mapped bytes.
//
// Where the container counts its samples and stamps every packet with its first sample
// (WavPack, AIFF, CAF, APE, TTA, DSF/DFF), the length is exact from the start and a seek
// goes to the packet before the target and decodes up to it; backward decoding runs by
// such seeks. Elsewhere (WMA, Musepack) the container's duration is an estimate until the
// decode reaches the end, from then on the length is exact; a seek decodes from the start
// to the target (exact, at the cost of the decode), and backward decoding is refused.
// Rates above 192 kHz (DSD's PCM form) are brought down by a power of two to at most 96 kHz
// (av/Decimator). Fed-later sources are refused.
//
// Threads: no lock of its own (see WAudioDecoder.h).
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "av/AvBatchDecoder.h"
#include "av/AvInput.h"
#include "av/Decimator.h"
#include "av/FrameConvert.h"

struct AVStream;

namespace lyra {

class WLibraryDecoder final : public AvBatchDecoder {
 public:
  WLibraryDecoder();
  ~WLibraryDecoder() override;
  WLibraryDecoder(const WLibraryDecoder&) = delete;
  WLibraryDecoder& operator=(const WLibraryDecoder&) = delete;

  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

 private:
  int DecodeBatch() override;
  int DecodeBatchBackward() override;
  int DecodeBatchFed() override { return kDecodeEnd; }
  bool CodecReady() const override { return codec_ != nullptr; }

  uint32_t OpenStream();  // error code, 0 when fine
  // Makes sure the current frame has samples left, decoding the next one when not; false
  // at the end of the stream or when the decode failed (failed_ set).
  bool Pull();
  bool TakeFrame();  // the frame just received becomes the current one
  bool FlushDecimator();  // the decimated run's last outputs, at the end of the stream
  bool Emit(uint32_t take, int16_t* out);  // take frames of the current one from frameOffset_
  bool ReopenCodec();
  bool ResetCodec();  // a new run of the codec (and the decimator) after a seek
  void Consume(uint32_t n);
  // Places the decode at sample n; false when the stream ends before it.
  bool PlaceAt(uint32_t n);
  bool Restart();  // back to the first sample
  int64_t FrameStart() const;  // the current frame's first sample by its time stamp, -1 unknown
  int64_t FrameStartInput() const;  // the same in the codec's samples (before decimation)
  void ReachedEnd();

  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  FrameConvert convert_;
  bool converterSet_ = false;
  bool exact_ = false;        // the container stamps its packets by sample
  bool lengthExact_ = false;  // format_.length is the count
  bool drained_ = false;      // the demuxer has ended and the codec was told
  bool end_ = false;          // nothing more will be decoded
  bool failed_ = false;
  uint32_t frameOffset_ = 0;  // first unconsumed sample of frame_
  uint32_t frameLeft_ = 0;
  uint64_t decodePos_ = 0;    // stream position of frame_'s sample at frameOffset_
  uint32_t outCapacity_ = 0;
  uint32_t decim_ = 1;  // input samples per output sample (DSD)
  Decimator decimator_;
  std::vector<float> floats_;
  std::vector<int16_t> decimated_;  // the current frame, decimated
  bool flushed_ = false;            // the decimator's tail has been taken
};

}  // namespace lyra
