#include "decoders/WAC3Decoder.h"

#include <cinttypes>
#include <cstdint>
// liba52's header needs the fixed-width types first and declares C functions without
// saying so.
extern "C" {
#include <a52dec/a52.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "decoders/BatchOutput.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/BlockQueue.h"
#include "platform/MulDiv.h"

namespace lyra {

namespace {

constexpr uint32_t kFrameSamples = 1536;  // six blocks of 256
constexpr uint32_t kBatchFrames = 5;
constexpr uint32_t kOutFrames = 7936;
constexpr int kMaxFrameBytes = 3840;
// liba52 reads its bit stream a 32-bit word at a time from the word-aligned address at
// or before the frame, and a damaged frame can make it read well past its own length
// (at most six blocks of mantissas and skip fields, under 24 KiB). Frames near either
// end of the block are decoded from a copy with this much room behind it.
constexpr int kReadPad = 32768;
constexpr uint32_t kPriming = 256;  // the index path starts after one block of priming

constexpr const char* kDescriptions[16] = {
    "AC3 Dual mono",
    "AC3 Mono",
    "AC3 Stereo",
    "AC3 3 front channels",
    "AC3 2 front, 1 rear surround channel",
    "AC3 3 front, 1 rear surround channel",
    "AC3 2 front, 2 rear surround channels",
    "AC3 3 front, 2 rear surround channels",
    "AC3 Mono",
    "AC3 Mono",
    "AC3 Dolby surround compatible stereo",
    "", "", "", "", "",
};

a52_state_t* State(void* s) { return static_cast<a52_state_t*>(s); }

// With bias 384 and level 1 every output value lies around 384, where floats step by
// exactly 2^-15: (v - 384) * 32768 is the 16-bit sample.
inline int16_t ToSample(sample_t v) {
  if (v >= 385.0f) return 32767;
  if (v < 383.0f) return -32768;
  return static_cast<int16_t>((v - 384.0f) * 32768.0f);
}

// a * b / c rounded, for data sizes beyond 31 bits too.
uint32_t ScaleRounded(uint32_t a, uint32_t b, uint32_t c) {
  if (c == 0) return 0;
  if (a <= INT32_MAX && b <= INT32_MAX) {
    int32_t r = MulDiv(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c));
    if (r >= 0) return static_cast<uint32_t>(r);
  }
  uint64_t r = (static_cast<uint64_t>(a) * b + c / 2) / c;
  return static_cast<uint32_t>(std::min<uint64_t>(r, UINT32_MAX));
}

}  // namespace

void WAC3Decoder::StateFree::operator()(void* s) const {
  if (s) a52_free(State(s));
}

WAC3Decoder::WAC3Decoder() : errorText_(kAc3Errors.Text(ac3_err::kNone)) {}

WAC3Decoder::~WAC3Decoder() {
  DetachSource();
  Cleanup();
}

void WAC3Decoder::SetError(uint32_t code) { errorText_ = kAc3Errors.Text(code); }

int WAC3Decoder::Fail(uint32_t code) {
  DetachSource();
  SetError(code);
  return 0;
}

int WAC3Decoder::Setup(int p1, int p2, int, int) {
  SetError(ac3_err::kNone);
  countEveryFrame_ = p1 != 0;
  keepIndex_ = p2 != 0;
  if (!out_) out_.reset(new (std::nothrow) int16_t[static_cast<size_t>(kOutFrames) * 2]);
  if (!scratch_) scratch_.reset(new (std::nothrow) uint8_t[kMaxFrameBytes + kReadPad]());
  if (!out_ || !scratch_) {
    Cleanup();
    SetError(ac3_err::kMemory);
    return 0;
  }
  return 1;
}

int WAC3Decoder::Cleanup() {
  out_.reset();
  scratch_.reset();
  return 1;
}

int WAC3Decoder::DetachSource() {
  state_.reset();
  index_.reset();
  indexComplete_ = false;
  source_ = nullptr;
  blockStart_ = dataStart_ = dataLast_ = read_ = nullptr;
  dataSize_ = 0;
  rate_ = flags_ = bitRate_ = 0;
  delay_ = 0;
  outRead_ = buffered_ = skip_ = throwAway_ = 0;
  currentBitrate_ = 0;
  position_ = 0;
  backward_ = false;
  attached_ = false;
  ended_ = false;
  format_ = StreamFormat{};
  return 1;
}

const uint8_t* WAC3Decoder::FindFrame(const uint8_t* p, int rate, Header* h) const {
  if (!p || p < dataStart_) p = dataStart_;
  // Seven header bytes before the last byte, as the library reads them.
  while (p <= dataLast_ && dataLast_ - p > 7) {
    Header x;
    x.length = a52_syncinfo(const_cast<uint8_t*>(p), &x.flags, &x.rate, &x.bitRate);
    if (x.length > 0 && dataLast_ - p + 1 >= x.length && (rate == 0 || x.rate == rate)) {
      *h = x;
      return p;
    }
    ++p;
  }
  return nullptr;
}

uint8_t* WAC3Decoder::Readable(const uint8_t* frame, int length) {
  bool nearEnd = dataLast_ - frame + 1 < static_cast<ptrdiff_t>(length) + kReadPad;
  bool nearStart = frame - blockStart_ < 4 && (reinterpret_cast<uintptr_t>(frame) & 3) != 0;
  if (nearEnd || nearStart) {
    std::memcpy(scratch_.get(), frame, static_cast<size_t>(std::min(length, kMaxFrameBytes)));
    return scratch_.get();
  }
  // liba52 does not write to its input; the mapping itself is read-only.
  return const_cast<uint8_t*>(frame);
}

uint32_t WAC3Decoder::DecodeFrame(const uint8_t* frame, int length, int16_t* out) {
  a52_state_t* st = State(state_.get());
  int flags = A52_STEREO;
  sample_t level = 1.0f;
  if (a52_frame(st, Readable(frame, length), &flags, &level, 384.0f) != 0) return 0;
  const sample_t* s = a52_samples(st);
  int mode = flags & A52_CHANNEL_MASK;
  bool mono = mode == A52_MONO || mode == A52_CHANNEL1 || mode == A52_CHANNEL2;
  const sample_t* left = s + ((flags & A52_LFE) ? 256 : 0);
  const sample_t* right = mono ? left : left + 256;
  uint32_t written = 0;
  for (int b = 0; b < 6; ++b) {
    if (a52_block(st) != 0) continue;  // a damaged block gives no output
    if (!out) continue;
    int16_t* dst = out + static_cast<size_t>(written) * 2;
    for (int i = 0; i < 256; ++i) {
      dst[2 * i] = ToSample(left[i]);
      dst[2 * i + 1] = ToSample(right[i]);
    }
    written += 256;
  }
  return written;
}

int WAC3Decoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(ac3_err::kNone);
  if (fedLater) return Fail(ac3_err::kNotSupported);  // memory streams are not read yet
  if (!out_ || !scratch_) {
    if (!Setup(countEveryFrame_, keepIndex_, 0, 0)) return Fail(ac3_err::kMemory);
  }
  state_.reset(a52_init(0));
  if (!state_) return Fail(ac3_err::kInitFail);
  const uint8_t* block = nullptr;
  int blockSize = 0;
  if (!source || !source->PeekFront(&block, &blockSize) || !block || blockSize <= 6)
    return Fail(ac3_err::kNotValid);
  source_ = source;
  blockStart_ = dataStart_ = block;
  dataLast_ = block + blockSize - 1;
  if (headerOnly) {
    attached_ = true;
    return 1;
  }

  Header h;
  const uint8_t* first = FindFrame(block, 0, &h);
  if (!first || h.length <= 0 || h.length >= blockSize || h.rate <= 0 || h.bitRate <= 0)
    return Fail(ac3_err::kNotValid);
  dataStart_ = first;
  dataSize_ = static_cast<uint32_t>(dataLast_ - first + 1);
  rate_ = h.rate;
  flags_ = h.flags;
  bitRate_ = h.bitRate;

  uint32_t estimate = ScaleRounded(dataSize_, static_cast<uint32_t>(rate_) * 8, static_cast<uint32_t>(bitRate_));
  if (countEveryFrame_) {
    index_.reset(new (std::nothrow) FrameIndex(1024));
    if (!index_) return Fail(ac3_err::kMemory);
    Header x;
    for (const uint8_t* p = FindFrame(dataStart_, rate_, &x); p; p = FindFrame(p + x.length, rate_, &x)) {
      if (!index_->Push(p)) return Fail(ac3_err::kMemory);
    }
    if (index_->Count() == 0) return Fail(ac3_err::kNotValid);
    indexComplete_ = true;
    estimate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{index_->Count()} * kFrameSamples, UINT32_MAX));
  }
  if (keepIndex_ && !index_) {
    index_.reset(new (std::nothrow) FrameIndex(1024));
    if (!index_ || !index_->Push(dataStart_)) return Fail(ac3_err::kMemory);
  }
  // Seeking by index starts a block late (see SeekSample), so the length it can reach is
  // one block shorter.
  delay_ = index_ ? kPriming : 0;

  format_.sampleRate = static_cast<uint32_t>(rate_);
  format_.channels = 2;
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.bitRate = static_cast<uint32_t>(bitRate_);
  format_.variableBitRate = 0;
  format_.length = estimate > delay_ ? estimate - delay_ : 0;
  format_.description = kDescriptions[flags_ & A52_CHANNEL_MASK];

  read_ = dataStart_;
  skip_ = delay_;
  attached_ = true;
  return 1;
}

bool WAC3Decoder::ExtendIndexTo(uint32_t k, uint32_t* code) {
  while (index_->Count() <= k) {
    if (indexComplete_) {
      *code = ac3_err::kSeekBounds;
      return false;
    }
    const uint8_t* last = (*index_)[index_->Count() - 1];
    Header h;
    if (FindFrame(last, rate_, &h) != last) {
      *code = ac3_err::kMemory;
      return false;
    }
    const uint8_t* next = FindFrame(last + h.length, rate_, &h);
    if (!next) {
      indexComplete_ = true;
      continue;
    }
    if (!index_->Push(next)) {
      *code = ac3_err::kMemory;
      return false;
    }
  }
  return true;
}

bool WAC3Decoder::ResetState() {
  // Decoding from the first frame starts with silence in the overlap and a fresh dither
  // sequence, as on the first play.
  state_.reset(a52_init(0));
  return state_ != nullptr;
}

int WAC3Decoder::DecodeBatch() {
  outRead_ = 0;
  buffered_ = 0;
  if (!read_ || read_ > dataLast_ || dataLast_ - read_ + 1 < 7) return kDecodeEnd;
  Header h;
  while (throwAway_ > 0) {
    const uint8_t* f = FindFrame(read_, rate_, &h);
    if (!f) {
      throwAway_ = 0;
      read_ = dataLast_ + 1;
      return kDecodeEnd;
    }
    DecodeFrame(f, h.length, nullptr);
    read_ = f + h.length;
    --throwAway_;
  }
  uint32_t decoded = 0;
  bool ended = false;
  for (uint32_t i = 0; i < kBatchFrames; ++i) {
    const uint8_t* f = FindFrame(read_, rate_, &h);
    if (!f) {
      read_ = dataLast_ + 1;
      ended = true;
      break;
    }
    decoded += DecodeFrame(f, h.length, out_.get() + static_cast<size_t>(decoded) * 2);
    currentBitrate_ = static_cast<uint32_t>(h.bitRate);
    read_ = f + h.length;
  }
  if (decoded == 0 && ended) return kDecodeEnd;
  if (decoded < skip_) {
    skip_ -= decoded;
  } else {
    outRead_ = skip_;
    buffered_ = decoded - skip_;
    skip_ = 0;
  }
  return kDecodeData;
}

int WAC3Decoder::DecodeBatchBackward() {
  outRead_ = 0;
  buffered_ = 0;
  if (position_ == 0 || !index_ || index_->Count() == 0) return kDecodeEnd;
  const uint64_t p = position_;
  uint32_t total = index_->Count();
  uint32_t fEnd = static_cast<uint32_t>(std::min<uint64_t>(total, (p + delay_ + kFrameSamples - 1) / kFrameSamples));
  uint32_t f0 = fEnd > kBatchFrames ? fEnd - kBatchFrames : 0;
  Header h;
  if (f0 == 0 && !ResetState()) return kDecodeFailed;
  if (f0 > 0) {
    // One frame ahead primes the overlap of the first kept one.
    const uint8_t* f = (*index_)[f0 - 1];
    if (FindFrame(f, rate_, &h) == f) DecodeFrame(f, h.length, nullptr);
  }
  uint32_t decoded = 0;
  for (uint32_t i = f0; i < fEnd; ++i) {
    const uint8_t* f = (*index_)[i];
    uint32_t got = 0;
    if (FindFrame(f, rate_, &h) == f) {
      got = DecodeFrame(f, h.length, out_.get() + static_cast<size_t>(decoded) * 2);
      currentBitrate_ = static_cast<uint32_t>(h.bitRate);
    }
    // A damaged frame becomes silence here, so the positions of the run stay exact.
    std::memset(out_.get() + static_cast<size_t>(decoded + got) * 2, 0,
                static_cast<size_t>(kFrameSamples - got) * 4);
    decoded += kFrameSamples;
  }
  int64_t base = static_cast<int64_t>(f0) * kFrameSamples - delay_;
  int64_t lo = std::max<int64_t>(0, base);
  int64_t hi = std::min<int64_t>(static_cast<int64_t>(p), base + decoded);
  if (hi <= lo) return kDecodeEnd;
  outRead_ = static_cast<uint32_t>(lo - base);
  buffered_ = static_cast<uint32_t>(hi - lo);
  ReverseFrames(reinterpret_cast<uint32_t*>(out_.get()) + outRead_, buffered_);
  position_ = static_cast<uint32_t>(hi);
  return kDecodeData;
}

int WAC3Decoder::DecodeSamples(DecodeRequest* r) {
  SetError(ac3_err::kNone);
  if (!r) return kDecodeFailed;
  uint32_t capacity = r->frameCount;
  r->queueBlockCount = r->queueByteCount = r->blocksConsumed = 0;
  r->frameCount = r->startPosition = r->endPosition = 0;
  if (!attached_ || !out_) return kDecodeEnd;
  if (!state_) {
    SetError(ac3_err::kInitFail);
    return kDecodeFailed;
  }
  if (capacity && !r->buffer) return kDecodeFailed;
  const int result = DrainBatches(r, capacity, {out_.get(), outRead_, buffered_, position_, backward_, ended_},
                                  [this] { return backward_ ? DecodeBatchBackward() : DecodeBatch(); });
  return result;
}

int WAC3Decoder::SeekSample(uint32_t n) {
  SetError(ac3_err::kNone);
  buffered_ = outRead_ = 0;
  currentBitrate_ = 0;
  throwAway_ = 0;
  skip_ = 0;
  if (!attached_ || n >= format_.length) {
    SetError(ac3_err::kSeekBounds);
    return 0;
  }
  ended_ = false;
  if (backward_) {
    position_ = n;  // backward runs position themselves
    return 1;
  }
  const uint8_t* at = nullptr;
  if (index_) {
    // One frame ahead is decoded and thrown away to prime the overlap; the index path
    // also leaves out the encoder's first block (delay_).
    uint32_t k = n / kFrameSamples;
    uint32_t code = 0;
    if (!ExtendIndexTo(k, &code)) {
      SetError(code);
      return 0;
    }
    uint32_t start = k > 0 ? k - 1 : 0;
    uint32_t thrown = k > 0 ? 1 : 0;
    uint32_t skip = n - (start + thrown) * kFrameSamples + delay_;
    if (skip > kFrameSamples) {
      ++thrown;
      skip -= kFrameSamples;
    }
    at = (*index_)[start];
    throwAway_ = thrown;
    skip_ = skip;
  } else {
    // Without an index: in proportion; the next batch searches forward for a frame.
    double share = static_cast<double>(n) / static_cast<double>(format_.length);
    at = dataStart_ + static_cast<uint32_t>(std::floor(share * dataSize_));
  }
  if (at > dataLast_) {
    throwAway_ = skip_ = 0;
    SetError(ac3_err::kSeekBounds);
    return 0;
  }
  if (at == dataStart_ && !ResetState()) {
    SetError(ac3_err::kInitFail);
    return 0;
  }
  read_ = at;
  position_ = n;
  return 1;
}

StreamFormat* WAC3Decoder::QueryFormat() { return &format_; }

const char16_t** WAC3Decoder::ReadTags(int, int, int, int, int) {
  SetError(ac3_err::kNotSupported);
  return nullptr;
}

uint32_t WAC3Decoder::QueryBitrate(int average) {
  return average ? format_.bitRate : currentBitrate_.load();
}

int WAC3Decoder::SetBackward(int on) {
  SetError(ac3_err::kNone);
  if (!attached_ || !state_) return 1;
  bool want = on != 0;
  if (want == backward_) return 1;
  if (want) {
    // Walking backward needs every frame start.
    if (!index_) {
      index_.reset(new (std::nothrow) FrameIndex(1024));
      if (!index_ || !index_->Push(dataStart_)) {
        index_.reset();
        SetError(ac3_err::kMemory);
        return 0;
      }
    }
    uint32_t code = 0;
    if (!ExtendIndexTo(UINT32_MAX - 1, &code) && code == ac3_err::kMemory) {
      SetError(code);
      return 0;
    }
  }
  backward_ = want;
  buffered_ = outRead_ = 0;
  skip_ = throwAway_ = 0;
  ended_ = false;
  if (!backward_) {
    if (position_ >= format_.length) {
      ended_ = true;
      return 1;
    }
    uint32_t pos = position_;
    if (!SeekSample(pos)) return 0;
  }
  return 1;
}

const char16_t** WAC3Decoder::ErrorText() { return &errorText_; }

}  // namespace lyra
