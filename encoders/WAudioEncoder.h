#pragma once
// The encoder contract: one output file, written from 16-bit stereo frames (interleaved,
// little-endian, left first: the engine's sample format) at one sample rate.
//
// Open creates (or truncates) the file and sets the codec up; Encode takes frames in
// any chunking (the file does not depend on how they were split); Finish flushes the
// codec, writes what only the end knows (sizes, the MP3 information frame, FLAC's
// STREAMINFO) and closes the file. An encoder destroyed without Finish closes the file
// as it stands.
//
// Threads: no lock of its own. The engine opens it on its owner thread and then hands
// it to its encoder thread, which makes every later call.
//
// Errors: a failed call leaves a text of the encoder's own table (EncoderErrorTables.h),
// prefixed with its name ("Mp3Encoder: "); after a failure every later Encode fails too.
#include <cstdint>
#include <memory>
#include <string>

namespace lyra {

// Encoder formats of SetOutputFile (the stream format codes of the same codecs).
enum EncoderFormat : int32_t {
  kEncoderMp3 = 1,
  kEncoderVorbis = 2,
  kEncoderWave = 3,
  kEncoderRaw = 4,  // the samples alone, as they are
  kEncoderFlac = 5,
  kEncoderOggFlac = 6,
  kEncoderAac = 8,  // AAC-LC in ADTS framing
};

// Results of Open.
enum EncoderOpenResult : int {
  kEncoderOpened = 0,
  kEncoderFileFailed = 1,   // the file cannot be created
  kEncoderCodecFailed = 2,  // the codec refuses the rate, or cannot be made
};

class WAudioEncoder {
 public:
  virtual ~WAudioEncoder() = default;
  // path: UTF-8 (any bytes a Linux name holds). sampleRate: Hz, at least 1.
  virtual int Open(const std::string& path, uint32_t sampleRate) = 0;
  virtual bool Encode(const int16_t* frames, uint32_t frameCount) = 0;
  virtual bool Finish() = 0;
  virtual const char* Name() const = 0;       // "Mp3Encoder"
  virtual const char* ErrorText() const = 0;  // UTF-8, owned by the encoder
};

// A new encoder of an EncoderFormat; null for any other code or when it cannot be made.
// AAC is made by the on-demand module, loaded on first use: without it, AAC has none.
std::unique_ptr<WAudioEncoder> CreateEncoder(int format);

// The module's encoder factory, exported under kModuleEncoderSymbol: a new encoder of one
// of its formats, owned by the caller (deleted through the virtual destructor); null else.
using ModuleEncoderFactory = WAudioEncoder* (*)(int format);
inline constexpr char kModuleEncoderSymbol[] = "lyra_av_create_encoder";

}  // namespace lyra
