#pragma once
// The decoder contract: every format is read by one WAudioDecoder. The engine hands the
// decoder the file's bytes through a BlockQueue (normally one block: the mapped file),
// and pulls 16-bit stereo frames from it.
//
// Threads: a decoder has no lock of its own; whoever owns an instance never runs two of
// its operations at once, and instances share nothing, so two decoders may run on two
// threads. The engine has two kinds:
// - the stream's decoder: Setup and AttachSource on the owner thread while no playback
//   thread exists (a failed open's DetachSource too); QueryFormat under the stream lock
//   before playback starts; DecodeSamples (playback thread), SeekSample, QueryBitrate and
//   the DetachSource of CloseStream under the decode lock.
// - the tag and beat decoder: every operation, decoding included, on the caller's thread
//   under the stream lock, while the stream's decoder may be playing on its own thread.
//
// Setup(p1, p2, p3, p4), per format (the engine passes the settings named):
//   MPEG audio, AC-3  p1 = count every frame when a stream is attached (setting 2),
//                     p2 = keep a frame index for exact seeks (setting 3); p3, p4 unused
//   raw PCM           p1 = sample rate, p2 = channels (1, 2), p3 = bits (8, 16),
//                     p4 = 1 for big-endian 16-bit samples (settings 4 to 7)
//   the others        ignore all four (the engine passes 0, and p1 = 1 for FLAC in Ogg,
//                     whose container the factory already chose)
//
// ReadTags(selector, 0, 0, 0, 0): selector is the engine's tag kind (which tag version
// to read: MPEG audio and AAC ID3v1 or ID3v2, WAVE its DISP and LIST/INFO chunks, Ogg
// and FLAC their Vorbis comments). No decoder reads tags yet: each returns null with its
// "not supported" text (MPEG audio: its "no ID3 tag" text).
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
