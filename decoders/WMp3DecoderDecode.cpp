// WMp3Decoder: batches of frames, the gapless trims, seeking and backward decoding.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoders/DecoderErrorTables.h"
#include "decoders/Mp3Codec.h"
#include "decoders/Mp3Tables.h"
#include "decoders/SampleRoutines.h"
#include "decoders/WMp3Decoder.h"

namespace lyra {

using namespace mp3;

static_assert(sizeof(mad_fixed_t) == sizeof(int32_t), "libmad built with 32-bit samples");

namespace {
// Bytes of frames decoded ahead of a seek target (besides at least two whole frames), so
// that the bit reservoir (at most 511 bytes back) is full when the target frame comes.
constexpr size_t kPrimeBytes = 1024;
constexpr uint32_t kPrimeFrames = 3;

// libmad's errors 0x02xx concern a frame whose header decoded (its data, CRC or reservoir).
constexpr int kFrameDataErrors = 0x0200;

uint32_t Clamp(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
}  // namespace

void WMp3Decoder::ResetDecodeState() {
  tail_.reset();
  tailSize_ = 0;
  tailFrom_ = nullptr;
  outCount_ = outRead_ = 0;
  skip_ = 0;
  primeUntil_ = nullptr;
  landing_ = landed_ = false;
  landingTarget_ = 0;
  stop_ = 0;
  dither_[0] = dither_[1] = DitherState{};
  // libmad may be reading the tail just freed: point it back at the data.
  if (codec_ && dataStart_) RestartCodec(dataStart_);
}

void WMp3Decoder::RestartCodec(const uint8_t* address) {
  codec_->Restart(dataStart_, dataSize_, freerate_);
  if (address > dataStart_) mad_stream_skip(&codec_->stream, static_cast<unsigned long>(address - dataStart_));
}

const uint8_t* WMp3Decoder::FileAddress(const uint8_t* p) const {
  const uint8_t* t = tail_.get();
  if (t && p >= t && p < t + tailSize_ + kGuardBytes) return tailFrom_ + (p - t);
  return p;
}

// Decoded-sample time of a byte offset in the data: the inverse of the seek mapping.
double WMp3Decoder::TimeAtOffset(size_t offset) const {
  const double total = double(frames_) * spf_;
  if (!tocUsable_) return double(offset) / double(dataSize_) * total;
  double f = (double(offset) - double(infoFrameSize_)) * 256.0 / double(dataSize_ - infoFrameSize_);
  if (f <= tag_.toc[0]) return tagSamples_;
  int i = 0;
  while (i < 99 && tag_.toc[i + 1] <= f) ++i;
  double a = tag_.toc[i], b = i < 99 ? tag_.toc[i + 1] : 256.0;
  double p = i + (b > a ? (f - a) / (b - a) : 0.0);
  return tagSamples_ + p / 100.0 * total;
}

// First frame after a jump without an index: its time comes from its address, so the skip
// to the target sample is known; frames that fail for want of their reservoir count too.
void WMp3Decoder::Land(const uint8_t* frame, bool failed) {
  if (!landed_) {
    const uint8_t* at = FileAddress(frame);
    double t = TimeAtOffset(static_cast<size_t>(at - dataStart_));
    uint64_t start = static_cast<uint64_t>(std::llround(t / spf_)) * spf_;
    skip_ = landingTarget_ > start ? Clamp(landingTarget_ - start) : 0;
    landed_ = true;
  }
  if (!failed) {
    landing_ = false;
    return;
  }
  skip_ = skip_ > spf_ ? skip_ - spf_ : 0;
}

int WMp3Decoder::DecodeBatch() {
  if (stop_) return stop_;
  Codec& c = *codec_;
  int16_t* out = reinterpret_cast<int16_t*>(out_.get());
  uint32_t produced = 0;
  while (produced < kBatchFrames) {
    if (mad_frame_decode(&c.frame, &c.stream) != 0) {
      if (Recoverable(c.stream)) {
        // After a jump a frame whose data fails still takes its time.
        if (c.stream.error >= kFrameDataErrors && landing_) Land(c.stream.this_frame, true);
        continue;
      }
      if (c.stream.error == MAD_ERROR_BUFLEN) {
        const uint8_t* rest = c.stream.next_frame;
        if (tail_ || !rest || rest < dataStart_ || rest >= DataEnd()) {
          stop_ = kDecodeEnd;
          break;
        }
        // libmad needs guard bytes behind the last frame: copy the few bytes left.
        size_t n = static_cast<size_t>(DataEnd() - rest);
        tail_.reset(static_cast<uint8_t*>(std::malloc(n + kGuardBytes)));
        if (!tail_) {
          stop_ = kDecodeFailed;
          break;
        }
        std::memcpy(tail_.get(), rest, n);
        std::memcpy(tail_.get() + n, kSyncGuard, kGuardBytes);
        tailSize_ = n;
        tailFrom_ = rest;
        mad_stream_buffer(&c.stream, tail_.get(), static_cast<unsigned long>(n + kGuardBytes));
        continue;
      }
      stop_ = kDecodeFailed;
      break;
    }
    mad_synth_frame(&c.synth, &c.frame);
    currentBitrate_.store(static_cast<uint32_t>(c.frame.header.bitrate), std::memory_order_relaxed);
    if (landing_) Land(c.stream.this_frame, false);
    if (primeUntil_ && FileAddress(c.stream.this_frame) < primeUntil_) continue;
    primeUntil_ = nullptr;
    const mad_pcm& pcm = c.synth.pcm;
    uint32_t n = pcm.length;
    if (skip_ >= n) {
      skip_ -= n;
      continue;
    }
    uint32_t from = skip_;
    skip_ = 0;
    uint32_t count = n - from;
    uint32_t at = outRead_ + outCount_;
    if (at + count > outCapacity_) {  // cannot happen: the buffer holds hold-back + a batch
      stop_ = kDecodeFailed;
      break;
    }
    DitherFrames(reinterpret_cast<const int32_t*>(pcm.samples[0]),
                 reinterpret_cast<const int32_t*>(pcm.samples[1]), pcm.channels, from, count,
                 dither_, out + size_t{at} * 2);
    outCount_ += count;
    ++produced;
  }
  return produced ? kDecodeData : stop_;
}

int WMp3Decoder::DecodeSamples(DecodeRequest* r) {
  if (!r) return kDecodeFailed;
  SetError(mp3_err::kNone);
  r->queueBlockCount = r->queueByteCount = r->blocksConsumed = 0;
  uint32_t capacity = r->frameCount;
  r->frameCount = 0;
  r->startPosition = r->endPosition = position_;
  if (!attached_ || headerOnly_ || !codec_) return kDecodeEnd;
  return backward_ ? DecodeBackward(r, capacity) : DecodeForward(r, capacity);
}

// Fills `dst` with up to `capacity` frames; the hold-back (end padding) stays buffered.
uint32_t WMp3Decoder::Fill(uint8_t* dst, uint32_t capacity, int* result) {
  uint32_t written = 0;
  *result = kDecodeData;
  while (written < capacity) {
    if (outCount_ <= hold_) {
      if (outRead_ && outCount_)
        std::memmove(out_.get(), out_.get() + size_t{outRead_} * 4, size_t{outCount_} * 4);
      outRead_ = 0;
      int rc = DecodeBatch();
      if (rc != kDecodeData) {
        if (!written) *result = rc;
        break;
      }
      continue;
    }
    uint32_t k = outCount_ - hold_;
    if (k > capacity - written) k = capacity - written;
    std::memcpy(dst + size_t{written} * 4, out_.get() + size_t{outRead_} * 4, size_t{k} * 4);
    outRead_ += k;
    outCount_ -= k;
    written += k;
  }
  return written;
}

int WMp3Decoder::DecodeForward(DecodeRequest* r, uint32_t capacity) {
  int result;
  uint32_t written = Fill(static_cast<uint8_t*>(r->buffer), capacity, &result);
  if (!written) return result == kDecodeData ? kDecodeData : result;
  r->frameCount = written;
  r->startPosition = position_;
  position_ += written;
  r->endPosition = position_;
  return kDecodeData;
}

// Backward: decode the frames just before the position forward (from a primed restart)
// and hand them out reversed.
int WMp3Decoder::DecodeBackward(DecodeRequest* r, uint32_t capacity) {
  if (position_ == 0 || capacity == 0) return position_ == 0 ? kDecodeEnd : kDecodeData;
  uint32_t want = capacity < kBatchSamples ? capacity : kBatchSamples;
  if (want > position_) want = position_;
  uint32_t from = position_ - want;
  uint32_t code;
  uint32_t keep = position_;
  if (!PositionAt(from, &code)) {
    SetError(code);
    return kDecodeFailed;
  }
  position_ = keep;
  int result;
  uint32_t got = Fill(static_cast<uint8_t*>(r->buffer), want, &result);
  if (!got) return result == kDecodeData ? kDecodeEnd : result;
  ReverseFrames(static_cast<uint32_t*>(r->buffer), got);
  r->frameCount = got;
  r->startPosition = position_;
  position_ -= got;
  r->endPosition = position_;
  return kDecodeData;
}

bool WMp3Decoder::ExtendIndex(uint32_t want) {
  if (indexComplete_ || index_->Count() >= want) return true;
  const uint8_t* last = (*index_)[index_->Count() - 1];
  bool first = true, pushed = true, stopped = false;
  bool ok = WalkHeaders(last, DataEnd(), freerate_, kSyncGuard,
                        [&](const uint8_t* at, const mad_header&) {
                          if (first) {
                            first = false;
                            if (at == last) return true;
                          }
                          if (!index_->Push(at)) return pushed = false;
                          if (index_->Count() >= want) {
                            stopped = true;
                            return false;
                          }
                          return true;
                        });
  if (!ok || !pushed) {
    index_.reset();
    indexComplete_ = false;
    return false;
  }
  if (!stopped) indexComplete_ = true;
  return true;
}

// Puts libmad where output frame n comes next; the shared core of seeking. On failure
// nothing changes: the decoder plays on from where it was.
bool WMp3Decoder::PositionAt(uint32_t n, uint32_t* code) {
  const uint8_t* address;
  const uint8_t* prime = nullptr;
  uint32_t skip;
  bool landing = false;
  uint64_t target = uint64_t{n} + tagSamples_ + delay_ + kDecoderDelay;
  if (index_) {
    uint32_t k = n / spf_;
    if (!ExtendIndex(k + 1)) {
      *code = mp3_err::kMemory;
      return false;
    }
    if (k >= index_->Count()) {
      *code = mp3_err::kSeekBounds;
      return false;
    }
    // Restart a few frames early and throw them away: the bit reservoir, the overlap
    // and the synthesis filter are then what a decode from the start would have.
    uint32_t j = k > kPrimeFrames ? k - kPrimeFrames : 0;
    const uint8_t* anchor = (*index_)[k >= 2 ? k - 2 : 0];
    while (j > 0 && static_cast<size_t>(anchor - (*index_)[j]) < kPrimeBytes) --j;
    address = (*index_)[j];
    prime = j < k ? (*index_)[k] : nullptr;
    skip = Clamp(target - uint64_t{k} * spf_);
  } else {
    // Aim at the decoded sample that output frame n is (past the information frame, the
    // encoder delay and libmad's own delay), a few frames early: the first frames after a
    // jump lack their bit reservoir. Where it really landed is worked out from the first
    // frame's address (Land).
    const double total = double(frames_) * spf_;
    double aim = double(target) - double(kPrimeFrames) * spf_;
    if (aim < 0) aim = 0;
    size_t offset;
    if (tocUsable_ && (tag_.flags & kTagXing) && (tag_.xingFlags & kXingToc)) {
      double p = (aim > tagSamples_ ? aim - tagSamples_ : 0.0) * 100.0 / total;
      if (p > 100.0) p = 100.0;
      int i = static_cast<int>(std::floor(p));
      if (i > 99) i = 99;
      double a = tag_.toc[i];
      double b = i < 99 ? tag_.toc[i + 1] : 256.0;
      // The table maps time to bytes over the audio frames, behind the information frame.
      offset = infoFrameSize_ + static_cast<size_t>(std::floor(
                                    double(dataSize_ - infoFrameSize_) / 256.0 * (a + (p - i) * (b - a))));
    } else {
      offset = static_cast<size_t>(std::floor(aim / total * double(dataSize_)));
    }
    if (n == 0) offset = 0;  // the start is exact: the start skip is re-armed
    if (offset >= dataSize_) {
      *code = mp3_err::kSeekBounds;
      return false;
    }
    address = dataStart_ + offset;
    skip = offset == 0 ? tagSamples_ + delay_ + kDecoderDelay : 0;
    landing = offset != 0;
  }
  if (address >= dataLast_) {
    *code = mp3_err::kSeekBounds;
    return false;
  }
  ResetDecodeState();
  RestartCodec(address);
  skip_ = skip;
  primeUntil_ = prime;
  landing_ = landing;
  landingTarget_ = target;
  position_ = n;
  return true;
}

int WMp3Decoder::SeekSample(uint32_t n) {
  SetError(mp3_err::kNone);
  if (!attached_ || headerOnly_ || !codec_ || n >= format_.length) return Fail(mp3_err::kSeekBounds);
  if (backward_) {  // the next backward block ends at n
    ResetDecodeState();
    position_ = n;
    return 1;
  }
  uint32_t code;
  if (!PositionAt(n, &code)) return Fail(code);
  return 1;
}

int WMp3Decoder::SetBackward(int on) {
  SetError(mp3_err::kNone);
  if (!attached_ || headerOnly_ || !codec_) return Fail(mp3_err::kUnknown);
  if (on) {
    if (!index_) {
      index_.reset(new (std::nothrow) FrameIndex(kIndexStep));
      if (!index_ || !index_->Push(dataStart_)) {
        index_.reset();
        return Fail(mp3_err::kMemory);
      }
    }
    backward_ = true;
    ResetDecodeState();
    return 1;
  }
  if (backward_) {
    backward_ = false;
    uint32_t code;
    if (position_ < format_.length && !PositionAt(position_, &code)) return Fail(code);
    if (position_ >= format_.length) stop_ = kDecodeEnd;
  }
  return 1;
}

}  // namespace lyra
