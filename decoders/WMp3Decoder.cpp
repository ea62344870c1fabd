// WMp3Decoder: lifecycle and the stream parse (first frame, information tag, frame count).
#include "decoders/WMp3Decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoders/DecoderErrorTables.h"
#include "decoders/Id3Trim.h"
#include "decoders/Mp3Codec.h"
#include "decoders/Mp3Tables.h"
#include "decoders/SampleRoutines.h"
#include "decoders/BlockQueue.h"

namespace lyra {

using namespace mp3;

namespace {

// a * b / c rounded to nearest on 64 bits (the stream sizes here exceed 32 bits' MulDiv).
uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t c) { return c ? (a * b + c / 2) / c : 0; }

// A frame whose header decoded but whose main data reaches back before the bytes given
// (a stream cut at a frame boundary) still has its place in the stream.
bool DecodedOrReservoirOnly(Codec& c) {
  return mad_frame_decode(&c.frame, &c.stream) == 0 || c.stream.error == MAD_ERROR_BADDATAPTR;
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// The whole size of a valid ID3v2 tag at p (footer included), 0 when there is none.
size_t Id3v2Extent(const uint8_t* p, size_t n) {
  if (n < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] == 0xFF ||
      ((p[6] | p[7] | p[8] | p[9]) & 0x80))
    return 0;
  const size_t body = size_t{p[6]} << 21 | size_t{p[7]} << 14 | size_t{p[8]} << 7 | p[9];
  return 10 + body + (p[3] == 4 && (p[5] & 0x10) ? 10 : 0);
}

// Past the ID3v2 tags that follow each other at p; a tag that claims more than the data
// holds is not skipped (the frames are searched for as if it were not there).
const uint8_t* SkipId3v2Tags(const uint8_t* p, size_t n) {
  for (size_t len; (len = Id3v2Extent(p, n)) != 0 && len < n;) {
    p += len;
    n -= len;
  }
  return p;
}

// The first valid ID3v2 header that starts in [p, until), or null; dataEnd bounds reads.
const uint8_t* FindId3v2Header(const uint8_t* p, const uint8_t* until, const uint8_t* dataEnd) {
  for (; p < until; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, 'I', static_cast<size_t>(until - p)));
    if (!p) return nullptr;
    if (Id3v2Extent(p, static_cast<size_t>(dataEnd - p))) return p;
  }
  return nullptr;
}

}  // namespace

void WMp3Decoder::FreeDeleter::operator()(void* p) const { std::free(p); }

WMp3Decoder::WMp3Decoder() : DecoderBase(kMp3Errors, mp3_err::kNoId3) {}

WMp3Decoder::~WMp3Decoder() {
  DetachSource();
  Cleanup();
}

bool WMp3Decoder::EnsureOutput(uint32_t frames) {
  if (out_ && outCapacity_ >= frames) return true;
  out_.reset(static_cast<uint8_t*>(std::malloc(size_t{frames} * 4)));
  outCapacity_ = out_ ? frames : 0;
  outCount_ = outRead_ = 0;
  return out_ != nullptr;
}

int WMp3Decoder::Setup(int p1, int p2, int, int) {
  SetError(mp3_err::kNone);
  if (!EnsureOutput(kBatchSamples)) return Refuse(mp3_err::kMemory);
  countAll_ = p1;
  keepIndex_ = p2;
  tagSamples_ = delay_ = padding_ = skip_ = hold_ = 0;
  return 1;
}

int WMp3Decoder::Cleanup() {
  out_.reset();
  outCapacity_ = outCount_ = outRead_ = 0;
  return 1;
}

int WMp3Decoder::DetachSource() {
  index_.reset();
  indexComplete_ = false;
  tail_.reset();
  tailSize_ = 0;
  tailFrom_ = nullptr;
  codec_.reset();
  attached_ = headerOnly_ = backward_ = false;
  source_ = nullptr;
  blockStart_ = blockLast_ = dataStart_ = dataLast_ = nullptr;
  blockSize_ = dataSize_ = 0;
  spf_ = sampleRate_ = firstBitrate_ = frames_ = 0;
  freerate_ = 0;
  tagSamples_ = delay_ = padding_ = skip_ = hold_ = 0;
  tag_ = InfoTag{};
  decoderDelay_ = minFrameBytes_ = 0;
  modes_[0] = modes_[1] = 0;
  version_ = layerName_ = "";
  primeUntil_ = nullptr;
  stop_ = 0;
  position_ = 0;
  fed_ = nullptr;
  fedBuf_.reset();
  fedEnd_ = fedWaiting_ = fedGuarded_ = false;
  fedConsumed_ = 0;
  currentBitrate_.store(0, std::memory_order_relaxed);
  dither_[0] = dither_[1] = DitherState{};
  outCount_ = outRead_ = 0;
  format_ = StreamFormat{};
  description_[0] = '\0';
  return 1;
}

uint32_t WMp3Decoder::QueryBitrate(int average) {
  return average ? format_.bitRate : currentBitrate_.load(std::memory_order_relaxed);
}

int WMp3Decoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(mp3_err::kNone);
  const uint8_t* start = nullptr;
  uint32_t size = 0;
  if (!source || source->TotalBytes() == 0 || !source->PeekFront(&start, &size) || !start ||
      size == 0)
    return Refuse(mp3_err::kNotValid);
  if (fedLater) return AttachFed(source);
  source_ = source;
  blockStart_ = start;
  blockSize_ = static_cast<size_t>(size);
  blockLast_ = start + blockSize_ - 1;
  if (headerOnly) {
    headerOnly_ = attached_ = true;
    return 1;
  }
  if (!out_ && !EnsureOutput(kBatchSamples)) return Refuse(mp3_err::kMemory);
  codec_.reset(new (std::nothrow) Codec());
  if (!codec_) {
    DetachSource();
    return Refuse(mp3_err::kMemory);
  }
  uint32_t code = mp3_err::kNotValid;
  if (!Parse(start, blockSize_)) {
    code = HasError(mp3_err::kMemory) ? mp3_err::kMemory : mp3_err::kNotValid;
    DetachSource();
    return Refuse(code);
  }
  attached_ = true;
  SetError(mp3_err::kNone);
  return 1;
}

// The first pair: two frames that follow each other and agree in what no stream changes
// (version, layer, sample rate). Mode and mode extension may change from frame to frame
// (an information frame in plain stereo ahead of joint-stereo audio, or a stream that
// switches at frame 1), so they are not compared. A pair found only after bytes that are
// no frame (a gap, stray bytes) needs a third frame at its distance as well, unless the
// data ends first: random bytes pass as a pair far more often than as three. A candidate
// that fails is dropped and the search goes on from the byte after it, so a false sync
// never hides a real frame that starts inside it.
bool WMp3Decoder::FindFirstFrame(const uint8_t* start, size_t size) {
  Codec& c = *codec_;
  const uint8_t* end = start + (size - kGuardBytes);
  const int lsfFlags = MAD_FLAG_LSF_EXT | MAD_FLAG_MPEG_2_5_EXT;
  auto agrees = [&](const mad_header& a, const mad_header& b) {
    return b.samplerate == a.samplerate && b.layer == a.layer &&
           (b.flags & lsfFlags) == (a.flags & lsfFlags) && SamplesPerFrame(b) == SamplesPerFrame(a) &&
           b.bitrate <= kMaxSecondBitrate;
  };
  c.Restart(start, size - kGuardBytes, 0);
  constexpr int kMaxByteRestarts = 1024;
  int dropped = 0;
  for (;;) {
    while (!DecodedOrReservoirOnly(c))
      if (!Recoverable(c.stream)) return false;
    const uint8_t* candidate = c.stream.this_frame;
    const mad_header first = c.frame.header;
    // After many false candidates (hostile data) the search goes on from where libmad
    // stands, as it did before, so its cost stays bounded by the file's length.
    auto next = [&] {
      if (++dropped <= kMaxByteRestarts)
        c.Restart(candidate + 1, static_cast<size_t>(end - candidate - 1), 0);
    };
    if (!DecodedOrReservoirOnly(c)) {
      if (!Recoverable(c.stream)) return false;
      next();
      continue;
    }
    const mad_header second = c.frame.header;
    if (!agrees(first, second)) {
      next();
      continue;
    }
    if (candidate != start) {
      if (DecodedOrReservoirOnly(c)) {
        if (!agrees(first, c.frame.header)) {
          next();
          continue;
        }
      } else if (c.stream.error != MAD_ERROR_BUFLEN) {
        next();
        continue;
      }
    }
    dataStart_ = candidate;
    spf_ = SamplesPerFrame(first);
    sampleRate_ = first.samplerate;
    firstBitrate_ = static_cast<uint32_t>(first.bitrate);
    freerate_ = c.stream.freerate;
    decoderDelay_ = first.layer == MAD_LAYER_III ? kDecoderDelay : kDecoderDelayLayer12;
    modes_[0] = first.mode;
    modes_[1] = second.mode;
    const bool lsf = (first.flags & lsfFlags) != 0;
    const uint64_t minRate = lsf && first.layer != MAD_LAYER_I ? kMinBitrateLsf : kMinBitrateMpeg1;
    minFrameBytes_ = static_cast<uint32_t>(uint64_t{spf_} / 8 * minRate / sampleRate_);
    if (minFrameBytes_ == 0) minFrameBytes_ = 1;
    version_ = (first.flags & MAD_FLAG_MPEG_2_5_EXT) ? kVersionMpeg25
               : lsf                                 ? kVersionMpeg2
                                                     : kVersionMpeg1;
    layerName_ = kLayerNames[first.layer >= 1 && first.layer <= 3 ? first.layer : 0];
    return true;
  }
}

// A count that more frames of the smallest size than the file holds could not fill is
// damage (an all-ones count made a 0.2 s file last a day): the frames are counted instead.
bool WMp3Decoder::TrustXingCount() const {
  if (!(tag_.flags & kTagXing) || !(tag_.xingFlags & kXingFrames) || tag_.xingFrames == 0)
    return false;
  return uint64_t{tag_.xingFrames} <= dataSize_ / minFrameBytes_;
}

bool WMp3Decoder::ProbeIsVariable() {
  uint32_t counted = 0;
  bool variable = false;
  WalkHeaders(source_, dataStart_, DataEnd(), freerate_, kZeroGuard, [&](const uint8_t*, const mad_header& h) {
    if (h.bitrate != firstBitrate_) {
      variable = true;
      return false;
    }
    return ++counted < kProbeHeaders;
  });
  return variable;
}

bool WMp3Decoder::ScanFrames() {
  index_.reset(new (std::nothrow) FrameIndex(kIndexStep));
  if (!index_) return false;
  uint64_t sumKbit = 0;
  uint32_t count = 0, firstRate = 0;
  bool variable = false, pushed = true;
  bool ok = WalkHeaders(source_, dataStart_, DataEnd(), freerate_, kSyncGuard,
                        [&](const uint8_t* at, const mad_header& h) {
                          if (!index_->Push(at)) return pushed = false;
                          uint32_t rate = static_cast<uint32_t>(h.bitrate);
                          if (count == 0) firstRate = rate;
                          else if (rate != firstRate) variable = true;
                          sumKbit += rate / 1000;
                          ++count;
                          return true;
                        });
  if (!ok || !pushed || count == 0) {
    index_.reset();
    return false;
  }
  indexComplete_ = true;
  frames_ = count;
  format_.variableBitRate = variable ? 1 : 0;
  format_.bitRate = static_cast<uint32_t>(sumKbit / count) * 1000;
  return true;
}

size_t WMp3Decoder::ReadLeadFrame(size_t bytes) {
  tagSamples_ = delay_ = padding_ = 0;
  Codec& c = *codec_;
  c.Restart(dataStart_, bytes, freerate_);
  size_t infoBytes = 0;
  if (mad_frame_decode(&c.frame, &c.stream) == 0 && ReadInfoTag(c.stream, c.frame.header, tag_)) {
    if (tag_.flags) tagSamples_ = spf_;
    infoBytes = static_cast<size_t>(c.stream.next_frame - c.stream.this_frame);
    if (tag_.flags & kTagLame) {
      delay_ = tag_.lameDelay;
      padding_ = tag_.lamePadding;
    } else if (tag_.flags & kTagVbri) {
      delay_ = tag_.vbriDelay > spf_ ? tag_.vbriDelay - spf_ : 0;
    }
  }
  // The information frame describes itself as whatever; the audio frame after it tells.
  const int mode = tagSamples_ ? modes_[1] : modes_[0];
  format_.channels = mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
  std::snprintf(description_, sizeof description_, "%s %s %s", version_, layerName_,
                kModeNames[mode >= 0 && mode <= 3 ? mode : 3]);
  return infoBytes;
}

bool WMp3Decoder::Parse(const uint8_t* start, size_t size) {
  TrimId3Tags(&start, &size, Id3v2Skip::kBeforeFrameSync);
  // ID3v2 tags (stacked ones too, and after stray bytes or a gap) are skipped by their
  // declared size: their payload (a cover) is never searched for a frame.
  const uint8_t* const end = start + size;
  const uint8_t* from = start;
  for (;;) {
    from = SkipId3v2Tags(from, static_cast<size_t>(end - from));
    if (static_cast<size_t>(end - from) < kGuardBytes) return false;
    if (!FindFirstFrame(from, static_cast<size_t>(end - from))) return false;
    const uint8_t* tag = FindId3v2Header(from, dataStart_, end);
    if (!tag) break;
    // A tag lies between (after stray bytes or a gap): the search starts again behind it.
    const size_t len = Id3v2Extent(tag, static_cast<size_t>(end - tag));
    if (len >= static_cast<size_t>(end - tag)) break;
    from = tag + len;
  }
  size -= static_cast<size_t>(from - start);
  start = from;

  size_t remaining = size - static_cast<size_t>(dataStart_ - start);
  if (remaining < kGuardBytes) return false;
  dataSize_ = remaining;
  const size_t infoBytes = ReadLeadFrame(remaining - kGuardBytes);

  // The Xing count (audio frames, the information frame not among them) gives the length
  // without touching the rest of the file, LAME extension or not.
  if (tagSamples_ && TrustXingCount()) {
    frames_ = tag_.xingFrames + 1;
    if (tag_.flags & kTagXingMagic) {
      const uint64_t audioBytes = remaining > infoBytes ? remaining - infoBytes : remaining;
      format_.bitRate = Clamp32(MulDiv64(audioBytes, uint64_t{sampleRate_} * 8,
                                         uint64_t{tag_.xingFrames} * spf_) / 1000 * 1000);
      format_.variableBitRate = 1;
    } else {  // "Info": written for constant-rate streams
      format_.bitRate = firstBitrate_;
      format_.variableBitRate = 0;
    }
  } else if (countAll_ || ProbeIsVariable()) {
    if (!ScanFrames()) return false;
  } else {
    if (firstBitrate_ == 0) return false;
    frames_ = Clamp32(MulDiv64(remaining, uint64_t{sampleRate_} * 8,
                               uint64_t{spf_} * firstBitrate_));
    format_.variableBitRate = 0;
    format_.bitRate = firstBitrate_;
  }

  if (keepIndex_ && !EnsureIndex()) {
    SetError(mp3_err::kMemory);
    return false;
  }

  dataLast_ = dataStart_ + dataSize_ - 1;
  // libmad's own lag is skipped at the start; at the end it is part of the padding, or
  // (a padding shorter than it) the last samples never leave the synthesis filter. Either
  // way the length is what is delivered.
  const uint32_t tailCut = padding_ > decoderDelay_ ? padding_ : decoderDelay_;
  uint64_t total = uint64_t{frames_} * spf_;
  uint64_t cut = uint64_t{delay_} + tailCut + tagSamples_;
  format_.sampleRate = sampleRate_;
  format_.bitsPerSample = 16;
  format_.blockValue = spf_;
  format_.length = Clamp32(total > cut ? total - cut : 0);
  format_.description = description_;

  if (!EnsureOutput(padding_ + kBatchSamples)) {
    SetError(mp3_err::kMemory);
    return false;
  }
  hold_ = tailCut - decoderDelay_;
  ResetDecodeState();
  RestartCodec(dataStart_);
  skip_ = tagSamples_ + delay_ + decoderDelay_;
  position_ = 0;
  return true;
}

// Fed later: the start (an ID3v2 tag, the information frame and the first frames) must
// be among the bytes given at the open. The bytes are then consumed into a buffer of the
// decoder's own that libmad reads, refilled whenever it runs short; the gapless trims
// are those of a file, and the length is known only from an information frame's count.
int WMp3Decoder::AttachFed(BlockQueue* source) {
  if (!out_ && !EnsureOutput(kBatchSamples)) return Refuse(mp3_err::kMemory);
  codec_.reset(new (std::nothrow) Codec());
  fedBuf_.reset(static_cast<uint8_t*>(std::malloc(kFedBytes + kGuardBytes)));
  if (!codec_ || !fedBuf_) {
    return Fail(mp3_err::kMemory);
  }
  uint8_t* buf = fedBuf_.get();
  uint32_t n = source->Peek(buf, kFedBytes);
  // Stacked tags one after another (a few: the start must be among the bytes given).
  for (int tags = 0; tags < 8; ++tags) {
    const uint64_t before = source->TotalBytes();
    if (!SkipQueuedId3v2(source, buf, kFedBytes, &n)) return Fail(mp3_err::kNotValid);
    if (source->TotalBytes() == before) break;
  }
  if (n < 2 * kGuardBytes || !FindFirstFrame(buf, n)) {
    return Fail(mp3_err::kNotValid);
  }
  const size_t offset = static_cast<size_t>(dataStart_ - buf);
  ReadLeadFrame(n - offset - kGuardBytes);
  const uint32_t tailCut = padding_ > decoderDelay_ ? padding_ : decoderDelay_;
  uint64_t length = 0;
  if (tagSamples_ && (tag_.flags & kTagXing) && (tag_.xingFlags & kXingFrames) && tag_.xingFrames) {
    const uint64_t total = (uint64_t{tag_.xingFrames} + 1) * spf_;
    const uint64_t cut = uint64_t{delay_} + tailCut + tagSamples_;
    length = total > cut ? total - cut : 0;
  }
  format_.sampleRate = sampleRate_;
  format_.bitsPerSample = 16;
  format_.blockValue = spf_;
  format_.bitRate = firstBitrate_;
  format_.variableBitRate = tagSamples_ && (tag_.flags & kTagXingMagic) ? 1 : 0;
  format_.length = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
  format_.description = description_;
  if (!EnsureOutput(padding_ + kBatchSamples)) {
    return Fail(mp3_err::kMemory);
  }
  hold_ = tailCut - decoderDelay_;
  // What was looked at is consumed; the data from the first frame on leads the buffer.
  source->Skip(static_cast<uint32_t>(n));
  std::memmove(buf, dataStart_, n - offset);
  dataStart_ = buf;
  dataSize_ = n - offset;
  dataLast_ = dataStart_ + dataSize_ - 1;
  source_ = fed_ = source;
  ResetDecodeState();  // restarts libmad on the buffer
  skip_ = tagSamples_ + delay_ + decoderDelay_;
  position_ = 0;
  attached_ = true;
  SetError(mp3_err::kNone);
  return 1;
}

int WMp3Decoder::RefillFed() {
  Codec& c = *codec_;
  uint8_t* buf = fedBuf_.get();
  if (fedGuarded_) return kDecodeEnd;  // the guard is behind the last frame already
  const uint8_t* next = c.stream.next_frame ? c.stream.next_frame : buf;
  size_t keep = static_cast<size_t>(c.stream.bufend - next);
  if (keep && next != buf) std::memmove(buf, next, keep);
  const uint64_t queued = fed_->TotalBytes();
  const size_t n = static_cast<size_t>(queued < kFedBytes - keep ? queued : kFedBytes - keep);
  if (n == 0) {
    if (!fedEnd_) {
      mad_stream_buffer(&c.stream, buf, keep);
      return kDecodeNeedInput;
    }
    // The end: libmad needs guard bytes behind the last frame.
    std::memcpy(buf + keep, kSyncGuard, kGuardBytes);
    keep += kGuardBytes;
    fedGuarded_ = true;
  } else {
    int removed = 0;
    keep += static_cast<size_t>(fed_->Read(buf + keep, static_cast<int>(n), &removed));
    fedConsumed_ += static_cast<uint32_t>(removed);
  }
  mad_stream_buffer(&c.stream, buf, keep);
  return kDecodeData;
}

}  // namespace lyra
