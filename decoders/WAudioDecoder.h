#pragma once
// The decoder contract: every format is read by one WAudioDecoder. The engine hands the
// decoder the file's bytes through a BlockQueue (normally one block: the mapped file),
// and pulls 16-bit stereo frames from it.
//
// Threads: a decoder has no lock of its own. The engine never runs two of its
// operations at once: AttachSource before any playback thread exists; QueryFormat,
// SeekSample and DetachSource under the engine's stream lock or after the playback
// thread ended; DecodeSamples on the playback thread under the decode lock.
// QueryBitrate may be called without a lock (it reads one stored word).
#include <cstdint>

namespace lyra {

class BlockQueue;

struct StreamFormat {
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitsPerSample;
  uint32_t blockValue;       // 4 (bytes per output frame); MPEG: frame length in samples
  uint32_t bitRate;          // bit/s
  uint32_t variableBitRate;  // 1 when the rate varies
  uint32_t length;           // output frames of the whole stream, 0 when unknown
  const char* description;   // owned by the decoder
};

struct DecodeRequest {
  uint32_t queueBlockCount;  // out, fed-later streams only
  uint32_t queueByteCount;   // out, fed-later streams only
  uint32_t blocksConsumed;   // out, fed-later streams only
  void* buffer;              // in: capacity x 4 bytes
  uint32_t frameCount;       // in: capacity in frames; out: frames written
  uint32_t startPosition;    // out: index of the first frame written
  uint32_t endPosition;      // out: after the last frame (start - count backward)
  uint32_t backward;         // out: 1 when decoded backward (WAVE decoder only)
  uint32_t streamIndex;      // the engine's; decoders leave it alone
  uint32_t noMoreData;       // in: fed-later feeder declared the end
};

enum DecodeResult : int {
  kDecodeData = 0,      // frames written
  kDecodeEnd = 1,       // nothing written, nothing more will come
  kDecodeFailed = 2,    // allocation or codec failure
  kDecodeNeedInput = 3  // fed-later stream needs more bytes
};

class WAudioDecoder {
 public:
  virtual int Setup(int p1, int p2, int p3, int p4) = 0;
  virtual int Cleanup() = 0;
  virtual int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) = 0;
  virtual int DetachSource() = 0;
  virtual StreamFormat* QueryFormat() = 0;
  virtual const char16_t** ReadTags(int selector, int a, int b, int c, int d) = 0;
  virtual int DecodeSamples(DecodeRequest* request) = 0;
  virtual int SeekSample(uint32_t frame) = 0;
  virtual ~WAudioDecoder() = default;
  virtual uint32_t QueryBitrate(int average) = 0;
  virtual int SetBackward(int on) = 0;
  // Address of the decoder's current-error-text pointer.
  virtual const char16_t** ErrorText() = 0;
};

}  // namespace lyra
