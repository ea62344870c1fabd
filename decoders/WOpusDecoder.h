#pragma once
// Opus in Ogg through libopusfile, read from the mapped file through memory callbacks.
// Output is 48 kHz 16-bit stereo (the library's own stereo mix for other channel counts)
// with the header's output gain applied and the pre-skip and end trimming done, so the
// length is that of the encoded source. Plays the first link of a chained file, as the
// Vorbis decoder does.
// Threads: none of its own; the engine serialises every call (see WAudioDecoder.h).
#include <cstdint>
#include <memory>

#include "decoders/DecoderBase.h"
#include "decoders/OggLibraryStream.h"

struct OggOpusFile;

namespace lyra {

class WOpusDecoder : public DecoderBase {
 public:
  WOpusDecoder();
  ~WOpusDecoder() override;
  WOpusDecoder(const WOpusDecoder&) = delete;
  WOpusDecoder& operator=(const WOpusDecoder&) = delete;

  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

  // Frames one batch holds (500 ms at 48 kHz; a packet is at most 120 ms, and the library
  // hands out what is left of one on the next read). Also the backward step: each step
  // seeks with a run-in of a second, so a long step keeps backward play cheap.
  static constexpr uint32_t kBlockFrames = 24000;

 private:
  struct FileDeleter {
    void operator()(OggOpusFile* f) const;
  };
  enum class Read { kData, kEnd, kFailed };

  Read ReadBlock(int16_t* dst, uint32_t maxFrames, uint32_t* frames);
  bool Seek(uint32_t frame);
  int Open(bool seekable, int headerOnly);
  int TakeStream();
  void DropFed();  // uses up everything queued on the fed-later source

  OggLibraryStream stream_;  // its block holds kBlockFrames stereo frames
  std::unique_ptr<OggOpusFile, FileDeleter> file_;
  std::unique_ptr<float[]> floats_;  // the library's float output, 2 x kBlockFrames
  bool linkOver_ = false;  // fed later: a later link began; the rest is discarded
};

}  // namespace lyra
