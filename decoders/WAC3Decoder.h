#pragma once
// AC-3 elementary streams through liba52, downmixed to stereo. Frames are searched in
// the mapped file one by one (an index is kept on request); decoding runs in batches of
// five frames.
//
// Threads: no lock of its own (see WAudioDecoder.h). QueryBitrate reads one atomic word.
#include <atomic>
#include <cstdint>
#include <memory>

#include "decoders/SampleRoutines.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

class WAC3Decoder : public WAudioDecoder {
 public:
  WAC3Decoder();
  ~WAC3Decoder() override;
  WAC3Decoder(const WAC3Decoder&) = delete;
  WAC3Decoder& operator=(const WAC3Decoder&) = delete;

  // p1: count every frame when a stream is attached; p2: keep a frame index.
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

 private:
  struct StateFree {
    void operator()(void* s) const;
  };
  struct Header {
    int length = 0, flags = 0, rate = 0, bitRate = 0;
  };

  void SetError(uint32_t code);
  int Fail(uint32_t code);
  // The next frame at or after p (of the stream's rate when rate != 0); null when none.
  const uint8_t* FindFrame(const uint8_t* p, int rate, Header* h) const;
  // Frame bytes the library may read: in place, or a padded copy near the block ends.
  uint8_t* Readable(const uint8_t* frame, int length);
  // Decodes one frame; with out != null converts its blocks to stereo there. Returns the
  // frames written (0..1536); blocks that fail give nothing.
  uint32_t DecodeFrame(const uint8_t* frame, int length, int16_t* out);
  bool ResetState();
  bool ExtendIndexTo(uint32_t k, uint32_t* code);
  int DecodeBatch();
  int DecodeBatchBackward();

  bool countEveryFrame_ = false;
  bool keepIndex_ = false;
  std::unique_ptr<int16_t[]> out_;      // 7936 stereo frames, from Setup to Cleanup
  std::unique_ptr<uint8_t[]> scratch_;  // one frame plus padding

  BlockQueue* source_ = nullptr;
  const uint8_t* blockStart_ = nullptr;
  const uint8_t* dataStart_ = nullptr;
  const uint8_t* dataLast_ = nullptr;
  const uint8_t* read_ = nullptr;
  uint32_t dataSize_ = 0;
  std::unique_ptr<void, StateFree> state_;
  int rate_ = 0;
  int flags_ = 0;
  int bitRate_ = 0;
  std::unique_ptr<FrameIndex> index_;
  bool indexComplete_ = false;
  uint32_t delay_ = 0;  // samples the index path skips at the start (encoder priming)

  uint32_t outRead_ = 0;
  uint32_t buffered_ = 0;
  uint32_t skip_ = 0;
  uint32_t throwAway_ = 0;
  std::atomic<uint32_t> currentBitrate_{0};
  uint32_t position_ = 0;
  bool backward_ = false;
  bool attached_ = false;
  bool ended_ = false;

  StreamFormat format_{};
  const char16_t* errorText_;
};

}  // namespace lyra
