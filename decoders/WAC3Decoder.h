#pragma once
// AC-3 elementary streams through liba52, downmixed to stereo. Frames are searched in
// the mapped file one by one; decoding runs in batches of five frames.
//
// Positions count every decoded sample from the first frame on, as other decoders of the
// format deliver them. Seeks are sample-exact on both paths: the frame before the target
// is decoded and thrown away (it fills the filter bank's overlap), and the samples of the
// target's frame before it are dropped. What follows equals the linear decode but for
// liba52's dither, drawn from one running noise generator (a few steps of 16 bits). The
// frame starts needed are found by walking the headers from the nearest known one: with
// the keep-index switch every frame start is kept, without it every 64th (under 100 KiB
// for five hours).
//
// Length: counted when the count-every-frame switch is on; otherwise estimated from the
// first frame's bit rate and the data size (exact for constant-size frames) and replaced
// by the count as soon as a seek's walk or the decode reaches the last frame. A seek
// beyond the last frame fails as out of bounds, with the count in place.
//
// Threads: no lock of its own (see WAudioDecoder.h). QueryBitrate reads one atomic word.
#include <atomic>
#include <cstdint>
#include <memory>

#include "decoders/Ac3FrameScan.h"
#include "decoders/SampleRoutines.h"
#include "decoders/BatchDecoder.h"

namespace lyra {

class WAC3Decoder : public BatchDecoder {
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
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

 private:
  int DecodeBatch() override;
  int DecodeBatchBackward() override;
  int DecodeBatchFed() override;
  bool CodecReady() const override { return state_ != nullptr; }

  struct StateFree {
    void operator()(void* s) const;
  };
  // The next frame of the stream's rate at or after p; null when none.
  const uint8_t* FindFrame(const uint8_t* p, Ac3Header* h) const;
  // Frame bytes the library may read: in place, or a padded copy near the block ends.
  uint8_t* Readable(const uint8_t* frame, int length);
  // Decodes one frame; with out != null converts its blocks to stereo there. Returns the
  // frames written (0..1536); blocks that fail give nothing.
  uint32_t DecodeFrame(const uint8_t* frame, int length, int16_t* out);
  bool ResetState();
  // Index entries up to entry e (frame e << indexShift_); false with the code when the
  // stream has fewer frames or memory ran out.
  bool ExtendIndexTo(uint32_t e, uint32_t* code);
  // The start of frame k; null with the code when there is none.
  const uint8_t* FrameAt(uint32_t k, uint32_t* code);
  // The frame count is known: the length becomes exact.
  void SetFrameCount(uint32_t frames);
  // The format from the first frame's rate, flags and bit rate.
  void SetFormat(uint32_t length);
  // A fed-later source: whole frames are consumed from the queue one by one.
  int AttachFed(BlockQueue* source);

  bool countEveryFrame_ = false;
  bool keepIndex_ = false;
  std::unique_ptr<uint8_t[]> scratch_;  // one frame plus padding

  const uint8_t* blockStart_ = nullptr;
  const uint8_t* dataStart_ = nullptr;
  const uint8_t* dataLast_ = nullptr;
  const uint8_t* read_ = nullptr;
  uint32_t dataSize_ = 0;
  std::unique_ptr<void, StateFree> state_;
  int rate_ = 0;
  int flags_ = 0;
  int bitRate_ = 0;
  std::unique_ptr<FrameIndex> index_;  // starts of frames 0, 1 << indexShift_, ...
  uint32_t indexShift_ = 0;
  bool indexComplete_ = false;
  bool countKnown_ = false;   // by the walk or the decode reaching the last frame
  uint32_t frameCount_ = 0;  // when countKnown_
  uint32_t nextFrame_ = 0;   // number of the frame at read_

  uint32_t skip_ = 0;
  uint32_t throwAway_ = 0;
  std::atomic<uint32_t> currentBitrate_{0};
  std::unique_ptr<uint8_t[]> fedWindow_;
};

}  // namespace lyra
