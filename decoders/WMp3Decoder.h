#pragma once
// MPEG audio layers I-III, decoded by libmad. The file is parsed and decoded in place
// inside the source's first block; only the last frames are ever copied (libmad needs
// guard bytes behind the final frame).
//
// Threads: none of its own; the engine serialises every operation (WAudioDecoder.h).
// QueryBitrate may run concurrently with DecodeSamples: it reads one atomic word.
#include <atomic>
#include <cstdint>
#include <memory>

#include "decoders/Mp3Dither.h"
#include "decoders/Mp3InfoTag.h"
#include "decoders/DecoderBase.h"

namespace lyra {

class FrameIndex;
namespace mp3 { struct Codec; }
namespace test { struct Mp3Internals; }

class WMp3Decoder : public DecoderBase {
 public:
  WMp3Decoder();
  ~WMp3Decoder() override;
  WMp3Decoder(const WMp3Decoder&) = delete;
  WMp3Decoder& operator=(const WMp3Decoder&) = delete;

  // p1: count every frame when a stream is attached; p2: keep a frame index (exact seeks).
  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  // Fed later, the bytes are consumed into a buffer of the decoder's own (see AttachFed).
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

 private:
  friend struct test::Mp3Internals;

  struct FreeDeleter { void operator()(void* p) const; };
  using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

  bool EnsureOutput(uint32_t frames);
  bool Parse(const uint8_t* start, size_t size);
  // The first frame at dataStart_ (bytes readable): the information frame's gapless
  // trims, the channels and the description. Returns the information frame's size, 0
  // when there is none.
  size_t ReadLeadFrame(size_t bytes);
  bool FindFirstFrame(const uint8_t* start, size_t size);
  bool TrustXingCount() const;
  bool ProbeIsVariable();
  bool ScanFrames();
  bool EnsureIndex();
  bool ExtendIndex(uint32_t want);
  void ResetDecodeState();
  void RestartCodec(const uint8_t* address);
  bool PositionAt(uint32_t n, uint32_t* code);
  int DecodeBatch();
  uint32_t Fill(uint8_t* dst, uint32_t capacity, int* result);
  int DecodeForward(DecodeRequest* r, uint32_t capacity);
  int DecodeBackward(DecodeRequest* r, uint32_t capacity);
  const uint8_t* FileAddress(const uint8_t* p) const;
  int AttachFed(BlockQueue* source);
  // Moves what libmad has not used to the buffer's start and adds queued bytes (the guard
  // at the end): kDecodeData, kDecodeNeedInput, or kDecodeEnd once the guard is in.
  int RefillFed();
  const uint8_t* DataEnd() const { return dataStart_ + dataSize_; }

  // Set up.
  int countAll_ = 0;
  int keepIndex_ = 0;
  Bytes out_;                // 16-bit stereo frames
  uint32_t outCapacity_ = 0;  // frames
  uint32_t outCount_ = 0;     // frames buffered
  uint32_t outRead_ = 0;      // first buffered frame

  // Stream.
  bool attached_ = false;
  bool headerOnly_ = false;
  bool backward_ = false;
  BlockQueue* source_ = nullptr;
  const uint8_t* blockStart_ = nullptr;
  const uint8_t* blockLast_ = nullptr;
  size_t blockSize_ = 0;
  const uint8_t* dataStart_ = nullptr;
  size_t dataSize_ = 0;
  const uint8_t* dataLast_ = nullptr;
  uint32_t spf_ = 0;
  unsigned long freerate_ = 0;
  uint32_t sampleRate_ = 0;
  uint32_t firstBitrate_ = 0;
  uint32_t frames_ = 0;          // frames in the data, an information frame included
  uint32_t decoderDelay_ = 0;    // libmad's synthesis lag for the stream's layer
  uint32_t minFrameBytes_ = 0;   // a frame at the lowest bit rate of the stream's kind
  int modes_[2] = {};            // modes of the first pair (the second is audio)
  const char* version_ = "";
  const char* layerName_ = "";

  // Gapless.
  uint32_t tagSamples_ = 0;
  uint32_t delay_ = 0;
  uint32_t padding_ = 0;
  uint32_t skip_ = 0;
  uint32_t hold_ = 0;
  mp3::InfoTag tag_;

  std::unique_ptr<FrameIndex> index_;
  bool indexComplete_ = false;

  // Decoding.
  std::unique_ptr<mp3::Codec> codec_;
  Bytes tail_;
  size_t tailSize_ = 0;            // bytes copied, guard not counted
  const uint8_t* tailFrom_ = nullptr;  // file address of the tail's first byte
  const uint8_t* primeUntil_ = nullptr;  // frames starting before this only prime libmad
  int stop_ = 0;                   // 1 end, 2 failure, once reached
  uint32_t position_ = 0;
  std::atomic<uint32_t> currentBitrate_{0};
  mp3::DitherState dither_[2];

  // Fed later.
  static constexpr size_t kFedBytes = 65536;  // far above the largest frame
  BlockQueue* fed_ = nullptr;
  Bytes fedBuf_;              // kFedBytes + guard
  bool fedEnd_ = false;       // the feeder declared the end (the request's flag)
  bool fedWaiting_ = false;   // this call stopped for want of input
  bool fedGuarded_ = false;   // the guard bytes are behind the last frame
  uint32_t fedConsumed_ = 0;  // source blocks used up in this call

  char description_[48] = {};
};

}  // namespace lyra
