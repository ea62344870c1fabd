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
#include "decoders/WAudioDecoder.h"

namespace lyra {

class FrameIndex;
namespace mp3 { struct Codec; }

class WMp3Decoder : public WAudioDecoder {
 public:
  WMp3Decoder();
  ~WMp3Decoder() override;
  WMp3Decoder(const WMp3Decoder&) = delete;
  WMp3Decoder& operator=(const WMp3Decoder&) = delete;

  // p1: count every frame when a stream is attached; p2: keep a frame index (exact seeks).
  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  // Fed-later sources are refused ("Unknown error."): the engine never opens them.
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  StreamFormat* QueryFormat() override;
  // Not supported: returns null with "No ID3 data.".
  const char16_t** ReadTags(int selector, int a, int b, int c, int d) override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;
  const char16_t** ErrorText() override;

  // For tests: the information tag of the attached stream and the gapless figures.
  const mp3::InfoTag& InfoTagForTest() const { return tag_; }
  uint32_t EncoderDelay() const { return delay_; }
  uint32_t EndPadding() const { return padding_; }
  uint32_t HoldBack() const { return hold_; }
  uint32_t FrameCount() const { return frames_; }
  bool HasFrameIndex() const { return index_ != nullptr; }

 private:
  struct FreeDeleter { void operator()(void* p) const; };
  using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

  int Fail(uint32_t code);
  void SetError(uint32_t code);
  bool EnsureOutput(uint32_t frames);
  bool Parse(const uint8_t* start, size_t size);
  bool FindFirstFrame(const uint8_t* start, size_t size);
  bool ProbeIsVariable();
  bool ScanFrames();
  bool ExtendIndex(uint32_t want);
  void ResetDecodeState();
  void RestartCodec(const uint8_t* address);
  bool PositionAt(uint32_t n, uint32_t* code);
  int DecodeBatch();
  double TimeAtOffset(size_t offset) const;
  void Land(const uint8_t* frame, bool failed);
  uint32_t Fill(uint8_t* dst, uint32_t capacity, int* result);
  int DecodeForward(DecodeRequest* r, uint32_t capacity);
  int DecodeBackward(DecodeRequest* r, uint32_t capacity);
  const uint8_t* FileAddress(const uint8_t* p) const;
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
  uint32_t frames_ = 0;

  // Gapless.
  uint32_t tagSamples_ = 0;
  uint32_t delay_ = 0;
  uint32_t padding_ = 0;
  uint32_t skip_ = 0;
  uint32_t hold_ = 0;
  mp3::InfoTag tag_;
  bool tocUsable_ = false;
  size_t infoFrameSize_ = 0;

  std::unique_ptr<FrameIndex> index_;
  bool indexComplete_ = false;

  // Decoding.
  std::unique_ptr<mp3::Codec> codec_;
  Bytes tail_;
  size_t tailSize_ = 0;            // bytes copied, guard not counted
  const uint8_t* tailFrom_ = nullptr;  // file address of the tail's first byte
  const uint8_t* primeUntil_ = nullptr;  // frames starting before this only prime libmad
  bool landing_ = false;           // after a seek without index, until a frame decodes
  bool landed_ = false;            // the landing frame's time is known
  uint64_t landingTarget_ = 0;     // decoded-sample time of the frame sought
  int stop_ = 0;                   // 1 end, 2 failure, once reached
  uint32_t position_ = 0;
  std::atomic<uint32_t> currentBitrate_{0};
  mp3::DitherState dither_[2];

  StreamFormat format_{};
  char description_[48] = {};
  const char16_t* errorText_;
};

}  // namespace lyra
