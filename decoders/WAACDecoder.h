#pragma once
// AAC in ADTS framing through faad2. Decoding runs in batches of ten codec frames;
// seeking is by an index of the ADTS frames with pre-roll frames and a sample-exact skip.
//
// The index and the length: a stream of up to 4 MiB is scanned whole when attached, and
// its length (frames x frame length, less the SBR delay) is exact from the start. Of a
// longer stream only the first MiB is scanned; until the scan reaches the end, the
// length in QueryFormat is an estimate, the frames found so far in proportion of the
// bytes scanned to the data size (within a fraction of a per cent on a steady stream),
// refined with every step of the scan.
// The scan moves on 128 KiB per decoded batch, and at once as far as a seek needs (a
// seek at or beyond the estimate walks to the end); from the moment it reaches the end
// the length is exact and stays so. A seek between the exact length and a larger
// estimate fails as out of bounds, with the exact length in place.
//
// Threads: no lock of its own (see WAudioDecoder.h). QueryBitrate reads one atomic word.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "decoders/AdtsFrameScan.h"
#include "decoders/SampleRoutines.h"
#include "decoders/BatchDecoder.h"

namespace lyra {

class WAACDecoder : public BatchDecoder {
 public:
  WAACDecoder();
  ~WAACDecoder() override;
  WAACDecoder(const WAACDecoder&) = delete;
  WAACDecoder& operator=(const WAACDecoder&) = delete;

  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

 private:
  int DecodeBatch() override;
  int DecodeBatchBackward() override;
  int DecodeBatchFed() override;
  // The frames still to be skipped (skip_) are dropped from the front of the batch.
  void DropSkipped();
  bool CodecReady() const override { return codec_ != nullptr; }

  struct CodecCloser {
    void operator()(void* h) const;
  };
  using Codec = std::unique_ptr<void, CodecCloser>;

  uint32_t ScanFrames();  // error code, 0 when frames were found
  // Scans `bytes` further (0: none) and brings the frame count, the length estimate and
  // the bit rate up to date; false when the index could not grow.
  bool ScanStep(uint32_t bytes);
  void UpdateLength();
  // True when frame k is indexed, scanning as far as needed.
  bool FrameReady(uint32_t k);
  bool OpenCodec(uint32_t* code);
  // Bytes the codec may read at p: the mapped bytes, or a zero-padded copy near the end.
  uint8_t* Readable(const uint8_t* p, uint32_t* size);
  // Decodes the next indexed frame and moves on; null when faad2 refused it.
  const int16_t* DecodeOne(uint32_t* frames, uint32_t* channels, const uint8_t** channelMap);
  bool PositionAt(uint32_t startFrame, uint32_t preRoll);
  // The frame length, pre-roll and delay for faad2's SBR report of the first frame.
  void SetFrameShape(unsigned char sbr);
  int FinishAttach();  // the batch buffer, description and start, after the first frame
  const int16_t* DecodeOneAt(uint8_t* in, uint32_t size, uint32_t* frames, uint32_t* channels,
                             const uint8_t** channelMap);
  // A fed-later source: whole ADTS frames are consumed from the queue one by one.
  int AttachFed(BlockQueue* source);
  uint32_t CopyFrame(const int16_t* pcm, uint32_t frames, uint32_t channels,
                     const uint8_t* channelMap);

  const uint8_t* dataStart_ = nullptr;
  const uint8_t* dataLast_ = nullptr;  // last data byte (ID3v1 excluded)
  uint32_t nextFrame_ = 0;  // index of the next frame to decode
  const uint8_t* tailStart_ = nullptr;
  uint32_t dataSize_ = 0;
  Codec codec_;
  FrameIndex index_{kAdtsIndexStep};
  AdtsScan scan_;
  uint32_t frames_ = 0;  // the count once lengthExact_, else the estimate
  bool lengthExact_ = false;
  bool scanFailed_ = false;

  uint32_t adtsRate_ = 0;
  uint32_t version_ = 0;
  uint32_t profile_ = 0;
  uint8_t lastChannelMap_[64] = {};
  uint32_t frameLength_ = kAacFrameSamples;
  uint32_t preRoll_ = kAacPreRoll;
  uint32_t delay_ = 0;

  uint32_t outCapacity_ = 0;
  std::unique_ptr<uint8_t[]> tail_;  // zero-padded copy for the codec near the data end

  uint32_t skip_ = 0;
  uint32_t preRollLeft_ = 0;
  std::atomic<uint32_t> currentBitrate_{0};
  std::atomic<uint32_t> averageBitrate_{0};
  uint64_t bytesDecoded_ = 0;
  uint64_t framesDecoded_ = 0;
  std::unique_ptr<uint8_t[]> fedFirst_;  // the first frame, zero-padded: the codec's init
  std::unique_ptr<uint8_t[]> fedFrame_;  // the frame being decoded, zero-padded
  uint32_t fedFirstSize_ = 0;
  uint32_t fedRateIndex_ = 0;
  std::string description_;
};

}  // namespace lyra
