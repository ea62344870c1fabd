// WMp3Decoder: batches of frames, the gapless trims, seeking and backward decoding.
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoders/BatchOutput.h"
#include "decoders/BlockQueue.h"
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

uint32_t Clamp(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
}  // namespace

void WMp3Decoder::ResetDecodeState() {
  tail_.reset();
  tailSize_ = 0;
  tailFrom_ = nullptr;
  outCount_ = outRead_ = 0;
  skip_ = 0;
  primeUntil_ = nullptr;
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

int WMp3Decoder::DecodeBatch() {
  if (stop_) return stop_;
  Codec& c = *codec_;
  int16_t* out = reinterpret_cast<int16_t*>(out_.get());
  uint32_t produced = 0;
  while (produced < kBatchFrames) {
    if (mad_frame_decode(&c.frame, &c.stream) != 0) {
      if (c.stream.error == MAD_ERROR_BADDATAPTR) {
        // Its main data lies before the bytes there are (a stream cut at a frame, the
        // first frame after a jump): it plays as silence, so the timeline keeps its place.
        mad_frame_mute(&c.frame);
      } else if (Recoverable(c.stream)) {
        continue;
      } else if (c.stream.error == MAD_ERROR_BUFLEN) {
        if (fed_) {
          const int refill = RefillFed();
          if (refill == kDecodeData) continue;
          if (refill == kDecodeNeedInput) {
            fedWaiting_ = true;  // not the end: stop_ stays clear
            break;
          }
          stop_ = kDecodeEnd;
          break;
        }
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
      } else {
        stop_ = kDecodeFailed;
        break;
      }
    }
    mad_synth_frame(&c.synth, &c.frame);
    currentBitrate_.store(static_cast<uint32_t>(c.frame.header.bitrate), std::memory_order_relaxed);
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
  if (produced) return kDecodeData;
  return fedWaiting_ ? kDecodeNeedInput : stop_;
}

int WMp3Decoder::DecodeSamples(DecodeRequest* r) {
  uint32_t capacity = 0;
  if (!TakeRequest(r, &capacity)) return kDecodeFailed;
  SetError(mp3_err::kNone);
  r->startPosition = r->endPosition = position_;
  if (!attached_ || headerOnly_ || !codec_) return kDecodeEnd;
  if (fed_) {
    fedEnd_ = r->noMoreData != 0;
    fedWaiting_ = false;
    fedConsumed_ = 0;
    const int result = DecodeForward(r, capacity);
    ReportQueue(r, *fed_, fedConsumed_);
    return result;
  }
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
  // Nothing written: the fill's own result (none asked for, the end, a failure, or, fed
  // later, the want of input).
  if (!written) return result;
  return FinishRequest(r, written, position_, false, false);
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
  ReverseFrames(static_cast<uint32_t*>(r->buffer), got);
  return FinishRequest(r, got, position_, true, result == kDecodeFailed);
}

// The index starts with the data start and is extended by a header walk only as far as
// a seek needs; a variable stream without an information frame has it whole from its scan.
bool WMp3Decoder::EnsureIndex() {
  if (index_) return true;
  index_.reset(new (std::nothrow) FrameIndex(kIndexStep));
  if (!index_ || !index_->Push(dataStart_)) {
    index_.reset();
    return false;
  }
  indexComplete_ = false;
  return true;
}

bool WMp3Decoder::ExtendIndex(uint32_t want) {
  if (indexComplete_ || index_->Count() >= want) return true;
  const uint8_t* last = (*index_)[index_->Count() - 1];
  bool first = true, pushed = true, stopped = false;
  bool ok = WalkHeaders(source_, last, DataEnd(), freerate_, kSyncGuard,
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

// Puts libmad where output frame n comes next; the shared core of seeking. Only a frame
// count from a known frame says which decoded sample a byte holds, so every seek goes
// through the frame index: the frame that holds the target, a few frames and at least
// 1 KiB before it decoded and thrown away (the bit reservoir, the overlap and the
// synthesis filter are then what a decode from the start had), and the samples before the
// target inside its frame skipped. On failure nothing changes.
bool WMp3Decoder::PositionAt(uint32_t n, uint32_t* code) {
  if (n == 0) {  // the start is exact as it is: the start skip is re-armed
    ResetDecodeState();
    RestartCodec(dataStart_);
    skip_ = tagSamples_ + delay_ + decoderDelay_;
    position_ = 0;
    return true;
  }
  if (!EnsureIndex()) {
    *code = mp3_err::kMemory;
    return false;
  }
  const uint64_t target = uint64_t{n} + tagSamples_ + delay_ + decoderDelay_;
  const uint64_t k64 = target / spf_;
  if (k64 >= 0xFFFFFFFFu) {
    *code = mp3_err::kSeekBounds;
    return false;
  }
  const uint32_t k = static_cast<uint32_t>(k64);
  if (!ExtendIndex(k + 1)) {
    *code = mp3_err::kMemory;
    return false;
  }
  if (k >= index_->Count()) {
    *code = mp3_err::kSeekBounds;
    return false;
  }
  uint32_t j = k > kPrimeFrames ? k - kPrimeFrames : 0;
  const uint8_t* anchor = (*index_)[k >= 2 ? k - 2 : 0];
  while (j > 0 && static_cast<size_t>(anchor - (*index_)[j]) < kPrimeBytes) --j;
  const uint8_t* address = (*index_)[j];
  if (address >= dataLast_) {
    *code = mp3_err::kSeekBounds;
    return false;
  }
  ResetDecodeState();
  RestartCodec(address);
  skip_ = Clamp(target - uint64_t{k} * spf_);
  primeUntil_ = j < k ? (*index_)[k] : nullptr;
  position_ = n;
  return true;
}

int WMp3Decoder::SeekSample(uint32_t n) {
  SetError(mp3_err::kNone);
  if (fed_) return Refuse(mp3_err::kManagedSeek);
  if (!attached_ || headerOnly_ || !codec_ || n >= format_.length) return Refuse(mp3_err::kSeekBounds);
  if (backward_) {  // the next backward block ends at n
    ResetDecodeState();
    position_ = n;
    return 1;
  }
  uint32_t code;
  if (!PositionAt(n, &code)) return Refuse(code);
  return 1;
}

int WMp3Decoder::SetBackward(int on) {
  SetError(mp3_err::kNone);
  if (fed_ && on) return Refuse(mp3_err::kManagedReverse);
  if (!attached_ || headerOnly_ || !codec_) return Refuse(mp3_err::kUnknown);
  if (on) {
    if (!EnsureIndex()) return Refuse(mp3_err::kMemory);
    backward_ = true;
    ResetDecodeState();
    return 1;
  }
  if (backward_) {
    backward_ = false;
    uint32_t code;
    if (position_ < format_.length && !PositionAt(position_, &code)) return Refuse(code);
    if (position_ >= format_.length) stop_ = kDecodeEnd;
  }
  return 1;
}

}  // namespace lyra
