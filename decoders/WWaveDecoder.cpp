#include "decoders/WWaveDecoder.h"

#include <cstdio>
#include <cstring>

#include "decoders/DecoderErrorTables.h"
#include "decoders/BlockQueue.h"
#include "decoders/FrontBlock.h"
#include "decoders/FrontBlock.h"

namespace lyra {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The "data" chunk that FindChunk's bounds refuse: one whose size is 0xFFFFFFFF (a writer
// that could not go back to fill it in, or RF64's), or one that runs past the end of the
// file (a recording or a download cut short), walking the sized chunks before it.
const uint8_t* FindOpenData(const uint8_t* start, uint32_t length) {
  const uint8_t* end = start + length;
  const uint8_t* p = start;
  while (end - p >= 8) {
    const uint64_t size = Le32(p + 4);
    if (std::memcmp(p, "data", 4) == 0) return p;
    const uint64_t step = 8 + size + (size & 1);
    if (step > static_cast<uint64_t>(end - p)) return nullptr;
    p += step;
  }
  return nullptr;
}

// RF64's sizes: the "ds64" chunk that opens the payload holds the RIFF and data sizes in
// 64 bits. False when it is missing or cut.
bool ReadDs64(const uint8_t* payload, uint64_t length, uint64_t* dataSize) {
  if (length < 8 + 24 || std::memcmp(payload, "ds64", 4) != 0 || Le32(payload + 4) < 24) return false;
  *dataSize = Le32(payload + 16) | static_cast<uint64_t>(Le32(payload + 20)) << 32;
  return true;
}

constexpr uint32_t kMaxChannels = 8;  // mixed down to stereo from 3 on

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

WWaveDecoder::WWaveDecoder() : PcmCursorDecoder(kWaveErrors, wave_err::kNotSupported,
                               {wave_err::kSeekBounds, wave_err::kManagedSeek, wave_err::kManagedReverse}, true) {}
WWaveDecoder::~WWaveDecoder() {
  DetachSource();
  Cleanup();
}

int WWaveDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(wave_err::kNone);
  const uint8_t* block = nullptr;
  uint64_t length = 0;
  // A fed-later source is looked at, not consumed, until its header is understood: the
  // header must be among the bytes queued at the start.
  uint8_t head[kFedHeaderBytes];
  if (fedLater) {
    if (!source) return Fail(wave_err::kNotValid);
    length = source->Peek(head, sizeof head);
    block = head;
    if (length == 0) return Fail(wave_err::kNotValid);
  } else if (!FrontBlock(source, &block, &length) || length > UINT32_MAX) {
    return Fail(wave_err::kNotValid);
  }

  const bool rf64 = length >= 12 && std::memcmp(block, "RF64", 4) == 0;
  if (length < 12 || (!rf64 && std::memcmp(block, "RIFF", 4) != 0) || std::memcmp(block + 8, "WAVE", 4) != 0)
    return Fail(wave_err::kNotValid);
  const uint32_t riffSize = Le32(block + 4);
  // A writer that could not go back (a pipe) leaves 0 or 0xFFFFFFFF: the chunk runs to
  // the end of the file, as it does in RF64 and in a file cut short. Bytes after a sized
  // RIFF chunk (an appended tag) are not ours.
  const bool riffOpen = rf64 || riffSize == 0 || riffSize == 0xFFFFFFFFu;
  if (!riffOpen && riffSize < 4) return Fail(wave_err::kNotValid);
  const uint64_t riffEnd =
      riffOpen || fedLater || riffSize + uint64_t{8} > length ? length : riffSize + uint64_t{8};

  const uint8_t* payload = block + 12;
  const uint32_t payloadLength = static_cast<uint32_t>(riffEnd - 12);
  const uint8_t* fmt = FindChunk(payload, payloadLength, "fmt ", fedLater != 0);
  if (!fmt) return Fail(wave_err::kNotValid);
  const uint8_t* data = FindChunk(payload, payloadLength, "data", fedLater != 0);
  // A data chunk of unknown size, or one cut short, does not fit the walk's bounds: look
  // for it among the chunks before it.
  if (!data) data = FindOpenData(payload, payloadLength);
  if (!data) return Fail(wave_err::kNotValid);
  // The sixteen bytes of format fields must lie inside the chunk and the file.
  const uint8_t* riffLimit = block + riffEnd;
  const uint32_t fmtSize = Le32(fmt + 4);
  if (fmtSize < 16 || riffLimit - fmt < 24) return Fail(wave_err::kNotValid);

  uint16_t tag = Le16(fmt + 8);
  const uint16_t channels = Le16(fmt + 10);
  const uint32_t rate = Le32(fmt + 12);
  const uint32_t bytesPerSecond = Le32(fmt + 16);
  const uint16_t align = Le16(fmt + 20);
  const uint16_t bits = Le16(fmt + 22);
  if (tag == kTagExtensible) {
    // The sub-format GUID's first two bytes are the format tag; the rest is fixed.
    static constexpr uint8_t kGuidTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    if (fmtSize < 40 || riffLimit - fmt < 48 || std::memcmp(fmt + 34, kGuidTail, 14) != 0)
      return Fail(wave_err::kCompressed);
    tag = Le16(fmt + 32);
  }
  if (tag != kTagPcm && tag != kTagFloat) return Fail(wave_err::kCompressed);
  const bool floating = tag == kTagFloat;
  if (channels < 1 || channels > kMaxChannels) return Fail(wave_err::kChannels);
  if (floating ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(wave_err::kBits);
  // Frames are converted packed; a stride that disagrees would read past the data.
  if (align == 0 || align != channels * bits / 8) return Fail(wave_err::kNotValid);
  // No rate, no time: nothing could play it.
  if (rate == 0) return Fail(wave_err::kNotValid);

  const uint8_t* dataStart = data + 8;
  uint64_t declared = Le32(data + 4);
  const uint64_t present = static_cast<uint64_t>(riffLimit - dataStart);
  uint64_t ds64Data = 0;
  if (rf64 && declared == 0xFFFFFFFFu && ReadDs64(payload, payloadLength, &ds64Data)) declared = ds64Data;
  const bool dataOpen = declared == 0xFFFFFFFFu || (riffOpen && declared == 0);
  // Cut short, the file holds fewer bytes than declared: its whole frames play.
  const uint64_t held = dataOpen || declared > present ? present : declared;
  const uint64_t count = held - held % align;
  const uint64_t lengthBytes = fedLater && !dataOpen ? declared : count;

  if (headerOnly) {
    attached_ = true;
    return 1;
  }
  if (fedLater) {
    // The header's bytes are consumed; the frames follow as they are fed.
    const uint32_t skip = static_cast<uint32_t>(dataStart - block);
    if (!source->Skip(skip)) return Fail(wave_err::kNotValid);
    cursor_.fed = source;
    cursor_.fedRemaining = dataOpen ? UINT64_MAX : declared;
  }

  OpenCursor(fedLater ? nullptr : dataStart, count, rate, channels, bits, floating, false, bytesPerSecond * 8u);
  if (channels > 2) {
    downmix_.Configure(channels, OggDownmix::Order::kWave);
    cursor_.downmix = &downmix_;
  }
  const uint64_t frames = lengthBytes / align;
  format_.length = fedLater && dataOpen ? 0 : frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
  std::snprintf(description_, sizeof description_, "WAVE %s %u-bit UNCOMPRESSED %s", floating ? "FLOAT" : "PCM",
                static_cast<unsigned>(bits), channels == 1 ? "MONO" : channels == 2 ? "STEREO" : "MULTI CHANNEL");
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

}  // namespace lyra
