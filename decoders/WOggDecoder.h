#pragma once
// Ogg Vorbis through libvorbisfile, read from the mapped file through memory callbacks.
// Plays the first logical stream of a chained file (also when the links share a serial
// number: the library is shown only the first link); streams of three or more channels
// are mixed down to stereo.
// Threads: none of its own; the engine serialises every call (see WAudioDecoder.h).
#include <cstdint>
#include <memory>

#include "decoders/DecoderBase.h"
#include "decoders/OggDownmix.h"
#include "decoders/OggLibraryStream.h"

struct OggVorbis_File;

namespace lyra {

class WOggDecoder : public DecoderBase {
 public:
  WOggDecoder();
  ~WOggDecoder() override;
  WOggDecoder(const WOggDecoder&) = delete;
  WOggDecoder& operator=(const WOggDecoder&) = delete;

  int Setup(int p1, int p2, int p3, int p4) override;
  int Cleanup() override;
  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

  // Frames one read from the library asks for at most.
  static constexpr uint32_t kBlockFrames = 4410;

 private:
  struct FileDeleter {
    void operator()(OggVorbis_File* f) const;
  };
  enum class Read { kData, kEnd, kFailed };

  // Decodes up to maxFrames of the played link into dst as 16-bit stereo.
  Read ReadBlock(int16_t* dst, uint32_t maxFrames, uint32_t* frames);
  // ov_pcm_seek; a failure marks the stream broken.
  bool Seek(uint32_t frame);
  int AttachFed(BlockQueue* source);
  int TakeStream();  // the format of the opened stream; the rest of AttachSource

  OggLibraryStream stream_;  // its block holds kBlockFrames stereo frames
  // Allocated per stream; non-null exactly while ov_open_callbacks has been called on it.
  std::unique_ptr<OggVorbis_File, FileDeleter> file_;
  OggDownmix downmix_;
  int link_ = 0;
  int links_ = 0;
  uint32_t bytesPerFrame_ = 0;  // of the library's 16-bit output: 2 mono, else 4
};

}  // namespace lyra
