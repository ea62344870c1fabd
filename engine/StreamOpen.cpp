#include "engine/StreamOpen.h"

#include <cstring>

#include "decoders/DecoderFactory.h"
#include "engine/VOdor.h"
#include "platform/MulDiv.h"
#include "platform/Text.h"

namespace lyra {

bool MapIntoQueue(const std::string& path, MappedFile& file, BlockQueue& queue) {
  queue.SetMode(0);  // reference mode, empty
  if (!file.Open(path)) return false;
  if (file.Size() == 0 || queue.Append(file.Data(), file.Size()) != file.Size()) {
    queue.SetMode(0);
    file.Close();
    return false;
  }
  queue.MarkFileMapped(file.Data(), file.Size());
  return true;
}

uint32_t PlanStream(uint32_t rate, int32_t bufferMs, StreamGeometry* geometry) {
  if (rate == 0) return kErrUnknown;
  const int32_t n = MulDiv(bufferMs, 1, 50);
  uint64_t f = static_cast<uint64_t>(rate) * 50 / 1000;
  if (f == 0) f = 1;  // below 20 Hz: still one frame per decode
  const uint64_t c = 4 * f;
  // A crafted header (a rate of billions) or an absurd buffer setting must not make a
  // stream claim gigabytes: such a stream is refused as an allocation failure.
  if (n <= 0 || c * (static_cast<uint64_t>(n) + 1) > kMaxStreamBytes) return kErrMemory;
  if (geometry) {
    geometry->framesPerBlock = static_cast<uint32_t>(f);
    geometry->blockBytes = static_cast<uint32_t>(c);
    geometry->buffers = static_cast<uint32_t>(n);
  }
  return kErrNone;
}

bool ToNarrow(const char16_t* text, std::string* out) {
  try {
    *out = Utf16ToUtf8(std::u16string(text));
    return true;
  } catch (...) {
    return false;
  }
}

bool ToWide(const char* text, std::u16string* out) {
  try {
    *out = Utf8ToUtf16(std::string(text));
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

bool At(const uint8_t* data, size_t size, size_t offset, const char* magic, size_t n) {
  return offset <= size && size - offset >= n && std::memcmp(data + offset, magic, n) == 0;
}

// The length of the MPEG audio frame whose header is at p (4 bytes), 0 when it is none.
uint32_t MpegFrameLength(const uint8_t* p) {
  static constexpr uint16_t kRates[3] = {44100, 48000, 32000};
  // kbit/s by [MPEG-1 ? 0 : 1][layer 1..3 - 1][index]
  static constexpr uint16_t kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const uint32_t version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const uint32_t layer = 4 - ((p[1] >> 1) & 3);
  const uint32_t bitIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 4 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3) return 0;
  const uint32_t mpeg1 = version == 3;
  const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const uint32_t kbps = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitIndex];
  if (layer == 1) return (12000 * kbps / rate + padding) * 4;
  return (layer == 3 && !mpeg1 ? 72000 : 144000) * kbps / rate + padding;
}

}  // namespace

int FormatFromContent(const uint8_t* data, size_t size) {
  if (!data) return 0;
  if (At(data, size, 0, "OggS", 4)) {
    if (At(data, size, 28, "OpusHead", 8)) return kFormatOpus;
    if (At(data, size, 28, "\x7f" "FLAC", 5)) return kFormatOggFlac;
    return kFormatOgg;  // Vorbis, or the Vorbis decoder's text for what it is not
  }
  if ((At(data, size, 0, "RIFF", 4) || At(data, size, 0, "RF64", 4)) && At(data, size, 8, "WAVE", 4))
    return kFormatWave;
  // The on-demand module's containers.
  if (At(data, size, 4, "ftyp", 4)) return kFormatMp4;
  for (const char* magic : {"wvpk", "FORM", "caff", "MAC ", "TTA1", "MPCK", "DSD ", "FRM8", "\x30\x26\xB2\x75"})
    if (At(data, size, 0, magic, 4)) return kFormatGeneral;
  size_t at = 0;
  // An ID3v2 tag before the frames (FLAC allows one too).
  if (At(data, size, 0, "ID3", 3) && size >= 10) {
    const uint8_t* h = data + 6;
    if ((h[0] | h[1] | h[2] | h[3]) & 0x80) return 0;
    at = 10 + (static_cast<size_t>(h[0]) << 21 | static_cast<size_t>(h[1]) << 14 |
               static_cast<size_t>(h[2]) << 7 | h[3]);
    if (data[5] & 0x10) at += 10;  // footer
    if (at >= size) return 0;
  }
  if (At(data, size, at, "fLaC", 4)) return kFormatFlac;
  if (size - at < 8) return 0;
  const uint8_t* p = data + at;
  if (p[0] == 0x0B && p[1] == 0x77) return kFormatAc3;
  if (p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) {
    const uint32_t length = (static_cast<uint32_t>(p[3] & 3) << 11) | (static_cast<uint32_t>(p[4]) << 3) | (p[5] >> 5);
    if (((p[2] >> 2) & 0x0F) < 12 && length >= 7) return kFormatAac;
    return 0;
  }
  const uint32_t length = MpegFrameLength(p);
  if (length == 0) return 0;
  // One header may be chance; a second where the first frame ends is not (a file of one
  // frame passes on the first alone).
  if (size - at <= length) return kFormatMpeg;
  if (size - at - length < 4) return kFormatMpeg;
  return MpegFrameLength(p + length) ? kFormatMpeg : 0;
}

int ChooseFormat(int byName, const uint8_t* data, size_t size) {
  const int byContent = FormatFromContent(data, size);
  if (!byName) return byContent;
  if (!byContent || byContent == byName || size > MappedFile::kMaxSize) return byName;
  // The name's decoder has the first word; only a file it refuses goes by content.
  std::unique_ptr<WAudioDecoder> decoder = CreateDecoder(byName);
  if (!decoder || !decoder->Setup(byName == kFormatOggFlac ? 1 : 0, 0, 0, 0)) return byName;
  BlockQueue queue(false);
  if (queue.Append(data, static_cast<uint32_t>(size)) != size) return byName;
  const bool accepted = decoder->AttachSource(&queue, 0, 0, 0) != 0;
  decoder->DetachSource();
  queue.SetMode(0);
  return accepted ? byName : byContent;
}

}  // namespace lyra
