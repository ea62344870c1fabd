#pragma once
// The read cursor shared by the WAVE and raw PCM decoders: both step through packed
// frames in place and convert exactly the frames each call returns. Offsets are 64-bit,
// so data of any size up to 4 GiB - 1 is walked without wrapping.
#include <cstdint>

#include "decoders/DecoderBase.h"
#include "decoders/OggDownmix.h"

namespace lyra {

class BlockQueue;

struct PcmCursor {
  const uint8_t* dataStart = nullptr;
  const uint8_t* lastByte = nullptr;  // last data byte; dataStart - 1 when there is none
  const uint8_t* read = nullptr;
  uint32_t frameBytes = 0;  // channels x bits / 8
  uint32_t bits = 0;        // integer 8, 16, 24 or 32; float 32 or 64
  bool floating = false;    // IEEE float samples, scaled, clipped and rounded to 16 bits
  uint32_t channels = 0;    // 1 or 2; more with a downmix
  const OggDownmix* downmix = nullptr;  // frames of three channels or more go through it
  uint32_t position = 0;
  bool backward = false;
  bool swapBytes = false;   // big-endian 16-bit source
  // A fed-later source: whole frames are consumed from the queue as they decode.
  BlockQueue* fed = nullptr;
  uint64_t fedRemaining = 0;  // data bytes still to come; UINT64_MAX when open-ended

  void Reset() { *this = PcmCursor{}; }
  // kDecodeData or kDecodeEnd (kDecodeFailed without a request); fills the request's
  // count and positions.
  int Decode(DecodeRequest* request);
  // The same on the fed source; kDecodeNeedInput while not one whole frame is queued
  // and the feeder has not declared the end.
  int DecodeFed(DecodeRequest* request);
  // False when frame n does not start inside the data.
  bool Seek(uint32_t n);
};

// The WAVE and raw PCM decoders: once attached, every call runs on the cursor.
class PcmCursorDecoder : public DecoderBase {
 public:
  int DecodeSamples(DecodeRequest* request) override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int) override { return format_.bitRate; }
  int SetBackward(int on) override;

 protected:
  // The texts of refused moves: out of the data, and a seek or backward play on a
  // fed-later source (the engine's to manage).
  struct MoveCodes {
    uint32_t seekBounds;
    uint32_t managedSeek;
    uint32_t managedReverse;
  };
  // marksBackward: the request's backward field is set on every call.
  PcmCursorDecoder(const ErrorTable& table, uint32_t noTagsCode, MoveCodes codes, bool marksBackward)
      : DecoderBase(table, noTagsCode), codes_(codes), marksBackward_(marksBackward) {}

  // Points the cursor at `bytes` bytes of packed frames (data null: a fed-later source,
  // whose queue the caller sets) and sets the format both share (16-bit stereo out at a
  // constant rate); the length is the caller's.
  void OpenCursor(const uint8_t* data, uint64_t bytes, uint32_t rate, uint32_t channels, uint32_t bits,
                  bool floating, bool swapBytes, uint32_t bitRate);

  PcmCursor cursor_;
  bool attached_ = false;

 private:
  const MoveCodes codes_;
  const bool marksBackward_;
};

}  // namespace lyra
