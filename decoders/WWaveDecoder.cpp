#include "decoders/WWaveDecoder.h"

#include <cstdio>
#include <cstring>

#include "decoders/DecoderErrorTables.h"
#include "decoders/BlockQueue.h"

namespace lyra {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

const uint8_t* FindChunk(const uint8_t* start, uint32_t length, const char id[4], bool fedLater) {
  if (!start || length < 8) return nullptr;
  const uint8_t* end = start + length;
  const uint8_t* p = start;
  while (end - p >= 8) {
    uint64_t size = Le32(p + 4);
    if (!fedLater && size + 8 > length) return nullptr;
    if (std::memcmp(p, id, 4) == 0) {
      // Measured from the header, so a payload may run up to 8 bytes past the range.
      if (!fedLater && size > static_cast<uint64_t>(end - p)) return nullptr;
      return p;
    }
    uint64_t step = 8 + size + (size & 1);
    if (step > static_cast<uint64_t>(end - p)) return nullptr;
    p += step;
  }
  return nullptr;
}

WWaveDecoder::WWaveDecoder() : error_(kWaveErrors.Text(0)) {}
WWaveDecoder::~WWaveDecoder() {
  DetachSource();
  Cleanup();
}

void WWaveDecoder::SetError(uint32_t code) { error_ = kWaveErrors.Text(code); }

int WWaveDecoder::Fail(uint32_t code) {
  DetachSource();
  SetError(code);
  return 0;
}

int WWaveDecoder::Setup(int, int, int, int) {
  SetError(wave_err::kNone);
  return 1;
}

int WWaveDecoder::Cleanup() { return 1; }

int WWaveDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(wave_err::kNone);
  const uint8_t* block = nullptr;
  int size = 0;
  if (!source || !source->PeekFront(&block, &size) || size <= 0 || !block) return Fail(wave_err::kNotValid);
  // Only memory streams are fed later, and none exists in this player yet.
  if (fedLater) return Fail(wave_err::kNotValid);

  const uint32_t length = static_cast<uint32_t>(size);
  const uint8_t* riff = FindChunk(block, length, "RIFF", false);
  if (riff != block) return Fail(wave_err::kNotValid);
  uint64_t riffSize = Le32(riff + 4);
  if (riffSize + 8 != length || riffSize < 4 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return Fail(wave_err::kNotValid);

  const uint8_t* payload = riff + 12;
  const uint32_t payloadLength = static_cast<uint32_t>(riffSize - 4);
  const uint8_t* fmt = FindChunk(payload, payloadLength, "fmt ", false);
  if (!fmt) return Fail(wave_err::kNotValid);
  const uint8_t* data = FindChunk(payload, payloadLength, "data", false);
  if (!data) return Fail(wave_err::kNotValid);
  // The sixteen bytes of format fields must lie inside the chunk and the file.
  const uint8_t* blockEnd = block + length;
  if (Le32(fmt + 4) < 16 || blockEnd - fmt < 24) return Fail(wave_err::kNotValid);

  const uint16_t tag = Le16(fmt + 8);
  const uint16_t channels = Le16(fmt + 10);
  const uint32_t rate = Le32(fmt + 12);
  const uint32_t bytesPerSecond = Le32(fmt + 16);
  const uint16_t align = Le16(fmt + 20);
  const uint16_t bits = Le16(fmt + 22);
  if (tag != 1) return Fail(wave_err::kCompressed);
  if (channels != 1 && channels != 2) return Fail(wave_err::kChannels);
  if (bits != 8 && bits != 16 && bits != 32) return Fail(wave_err::kBits);
  // Frames are converted packed; a stride that disagrees would read past the data.
  if (align == 0 || align != channels * bits / 8) return Fail(wave_err::kNotValid);

  const uint8_t* dataStart = data + 8;
  const uint32_t declared = Le32(data + 4);
  const uint64_t present = static_cast<uint64_t>(blockEnd - dataStart);
  const uint32_t count = declared < present ? declared : static_cast<uint32_t>(present);

  if (headerOnly) {
    attached_ = true;
    return 1;
  }

  cursor_.dataStart = dataStart;
  cursor_.lastByte = dataStart + count - 1;
  cursor_.read = dataStart;
  cursor_.frameBytes = align;
  cursor_.bits = bits;
  cursor_.channels = channels;
  cursor_.position = 0;

  format_.sampleRate = rate;
  format_.channels = channels;
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.bitRate = bytesPerSecond * 8u;
  format_.variableBitRate = 0;
  format_.length = declared / align;
  std::snprintf(description_, sizeof description_, "WAVE PCM %u-bit UNCOMPRESSED %s",
                static_cast<unsigned>(bits), channels == 1 ? "MONO" : "STEREO");
  format_.description = description_;
  attached_ = true;
  return 1;
}

int WWaveDecoder::DetachSource() {
  cursor_.Reset();
  format_ = StreamFormat{};
  description_[0] = '\0';
  attached_ = false;
  return 1;
}

StreamFormat* WWaveDecoder::QueryFormat() { return &format_; }

const char16_t** WWaveDecoder::ReadTags(int, int, int, int, int) {
  SetError(wave_err::kNotSupported);
  return nullptr;
}

int WWaveDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(wave_err::kNone);
  if (!request) return kDecodeFailed;
  int result = cursor_.Decode(request);
  request->backward = cursor_.backward ? 1 : 0;
  return result;
}

int WWaveDecoder::SeekSample(uint32_t frame) {
  SetError(wave_err::kNone);
  if (!cursor_.Seek(frame)) {
    SetError(wave_err::kSeekBounds);
    return 0;
  }
  return 1;
}

uint32_t WWaveDecoder::QueryBitrate(int) { return format_.bitRate; }

int WWaveDecoder::SetBackward(int on) {
  SetError(wave_err::kNone);
  cursor_.backward = on != 0;
  return 1;
}

const char16_t** WWaveDecoder::ErrorText() { return &error_; }

}  // namespace lyra
