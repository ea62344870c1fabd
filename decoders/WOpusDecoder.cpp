#include "decoders/WOpusDecoder.h"

#include <opus/opusfile.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "decoders/BlockQueue.h"
#include "decoders/FrontBlock.h"
#include "decoders/OggPageScan.h"

namespace lyra {

namespace {

constexpr uint32_t kOpusRate = 48000;
// Frames decoded and dropped before a seek's target, beyond the library's own 80 ms. The
// codec's state converges on that of a decode from the start only geometrically (its band
// energies are predicted from the frame before): with the library's run-in alone samples
// differed by up to 170; after 200 ms by 1; after 1 s none in a 12 s music-like file, while
// in a file of steady tones in six channels up to a few hundred samples still differ by 1
// (2 s did not remove them either).
constexpr uint32_t kSeekRunIn = 48000;
constexpr int kMaxHoles = 12;
// Fed later, a block is decoded only while the queue holds two of the largest pages and a
// read's worth more, so the library never finds it empty before the feeder's end.
constexpr uint64_t kFedGuardBytes = 2 * 65307 + 8192;

int ReadCallback(void* data, unsigned char* buffer, int bytes) {
  auto* reader = static_cast<WOpusDecoder::Reader*>(data);
  if (bytes <= 0) return 0;
  if (reader->fed) {
    int removed = 0;
    const int n = reader->fed->Read(buffer, bytes, &removed);
    reader->consumed += static_cast<uint32_t>(removed);
    return n > 0 ? n : 0;
  }
  OggFlacSource& src = reader->memory;
  const size_t n = CopyWithinFirstLink(src, reader->audioStart, reader->watching, buffer, static_cast<size_t>(bytes));
  src.read += n;
  return static_cast<int>(n);
}

int SeekCallback(void* data, opus_int64 offset, int origin) {
  return static_cast<WOpusDecoder::Reader*>(data)->memory.SeekFrom(offset, origin);
}

opus_int64 TellCallback(void* data) {
  return static_cast<opus_int64>(static_cast<WOpusDecoder::Reader*>(data)->memory.Offset());
}

// No close: the mapping belongs to the engine.
constexpr OpusFileCallbacks kCallbacks = {ReadCallback, SeekCallback, TellCallback, nullptr};
// Without seek and tell the library reads the stream straight through.
constexpr OpusFileCallbacks kFedCallbacks = {ReadCallback, nullptr, nullptr, nullptr};

int16_t ToSample(float x) {
  const float s = std::nearbyint(x * 32768.0f);
  return static_cast<int16_t>(s >= 32767.0f ? 32767.0f : s <= -32768.0f ? -32768.0f : s);
}

}  // namespace

void WOpusDecoder::FileDeleter::operator()(OggOpusFile* f) const { op_free(f); }

WOpusDecoder::WOpusDecoder() : DecoderBase(kOpusErrors, opus_err::kNotSupported) {}

WOpusDecoder::~WOpusDecoder() {
  DetachSource();
  Cleanup();
}

int WOpusDecoder::Setup(int, int, int, int) {
  SetError(opus_err::kNone);
  if (!floats_) floats_.reset(new (std::nothrow) float[2 * static_cast<size_t>(kBlockFrames)]);
  if (!floats_ || (!out_.capacity && !out_.Reserve(kBlockFrames))) return Refuse(opus_err::kMemory);
  return 1;
}

int WOpusDecoder::Cleanup() {
  out_.Release();
  floats_.reset();
  return 1;
}

int WOpusDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(opus_err::kNone);
  if ((!out_.capacity || !floats_) && !Setup(0, 0, 0, 0)) return 0;
  if (fedLater) {
    // The header pages and the first audio page (whose granule fixes the start) must be
    // among the bytes given at the open; the length is unknown (0) and a chained stream
    // ends where its first link does.
    if (!source) return Fail(opus_err::kNotValid);
    reader_.fed = source;
    return Open(false, 0);
  }
  const uint8_t* start = nullptr;
  uint64_t size = 0;
  if (!FrontBlock(source, &start, &size)) return Fail(opus_err::kNotValid);
  const size_t bytes = static_cast<size_t>(size);
  OggHead head = ScanOggHead(start, bytes);
  if (!head.ordered) return Fail(opus_err::kNotValid);
  if (head.secondLink == bytes && OggTailSuggestsChain(start, bytes, head))
    head.secondLink = WalkToLinkStart(start, bytes, head.next);
  // The library is shown the first link only: its length and seeks are that link's.
  reader_.memory.Reset(start, head.secondLink);
  reader_.audioStart = head.audioStart;
  reader_.watching = false;
  if (!Open(true, headerOnly)) return 0;
  if (headerOnly) return 1;
  reader_.watching = head.secondLink == bytes && head.audioStart < bytes;
  return TakeStream();
}

int WOpusDecoder::Open(bool seekable, int headerOnly) {
  int error = 0;
  file_.reset(op_open_callbacks(&reader_, seekable ? &kCallbacks : &kFedCallbacks, nullptr, 0, &error));
  if (!file_) {
    if (error == OP_EFAULT) return Fail(opus_err::kMemory);
    if (error == OP_EIMPL) return Fail(opus_err::kMapping);
    return Fail(opus_err::kNotValid);
  }
  if (headerOnly || seekable) return 1;
  return TakeStream();
}

int WOpusDecoder::TakeStream() {
  OggOpusFile* f = file_.get();
  const OpusHead* head = op_head(f, 0);
  if (!head || head->channel_count < 1) return Fail(opus_err::kNotValid);
  const ogg_int64_t total = op_seekable(f) ? op_pcm_total(f, 0) : 0;
  format_.sampleRate = kOpusRate;
  format_.channels = static_cast<uint32_t>(head->channel_count);
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.length = total <= 0 ? 0 : total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  const opus_int32 rate = format_.length ? op_bitrate(f, 0) : 0;
  format_.bitRate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
  format_.variableBitRate = 1;
  format_.description = head->channel_count == 1   ? "OPUS OGG MONO"
                        : head->channel_count == 2 ? "OPUS OGG STEREO"
                                                   : "OPUS OGG MULTI CHANNEL";
  position_ = backCursor_ = 0;
  out_.Drop();
  ended_ = false;
  atStart_ = true;
  attached_ = true;
  return 1;
}

int WOpusDecoder::DetachSource() {
  file_.reset();
  reader_ = Reader{};
  format_ = StreamFormat{};
  attached_ = backward_ = ended_ = broken_ = atStart_ = false;
  fedEnd_ = fedWaiting_ = linkOver_ = false;
  out_.Drop();
  position_ = backCursor_ = 0;
  lastBitrate_ = 0;
  return 1;
}

WOpusDecoder::Read WOpusDecoder::ReadBlock(int16_t* dst, uint32_t maxFrames, uint32_t* frames) {
  OggOpusFile* f = file_.get();
  atStart_ = false;
  uint32_t taken = 0;
  int holes = 0;
  Read result = Read::kData;
  float* pcm = floats_.get();
  while (taken < maxFrames) {
    if (reader_.fed && linkOver_) {
      // Our link is over: later links are used up as they come, up to the feeder's end.
      DropFed();
      if (fedEnd_) {
        result = Read::kEnd;
        ended_ = true;
      } else {
        fedWaiting_ = true;
      }
      break;
    }
    if (reader_.fed && !fedEnd_ && reader_.fed->TotalBytes() < kFedGuardBytes) {
      fedWaiting_ = true;
      break;
    }
    const uint32_t room = maxFrames - taken < kBlockFrames ? maxFrames - taken : kBlockFrames;
    const int got = op_read_float_stereo(f, pcm, static_cast<int>(2 * room));
    if (got > 0) {
      holes = 0;
      // Unseekable, the library goes on into the next link: ours is over.
      if (op_current_link(f) != 0) {
        if (reader_.fed) {
          linkOver_ = true;
          continue;
        }
        result = Read::kEnd;
        ended_ = true;
        break;
      }
      int16_t* o = dst + 2 * static_cast<size_t>(taken);
      for (int i = 0; i < 2 * got; ++i) o[i] = ToSample(pcm[i]);
      taken += static_cast<uint32_t>(got);
      const opus_int32 instant = op_bitrate_instant(f);
      if (instant > 0) lastBitrate_ = static_cast<uint32_t>(instant);
    } else if (got == OP_HOLE) {
      if (++holes >= kMaxHoles) break;
    } else if (got == 0) {
      result = Read::kEnd;
      break;
    } else {
      broken_ = true;
      result = got == OP_EBADLINK ? Read::kEnd : Read::kFailed;
      break;
    }
  }
  *frames = taken;
  return result;
}

void WOpusDecoder::DropFed() {
  for (uint64_t left = reader_.fed->TotalBytes(); left;) {
    const int n = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
    int removed = 0;
    reader_.fed->Read(nullptr, n, &removed);
    reader_.consumed += static_cast<uint32_t>(removed);
    left -= static_cast<uint64_t>(n);
  }
}

bool WOpusDecoder::Seek(uint32_t frame) {
  if (frame == 0 && atStart_) return true;
  atStart_ = false;
  // The library's own pre-roll (80 ms) leaves the decoder's state close to, not equal to,
  // that of a decode from the start: a longer run-in makes the output the same.
  const uint32_t from = frame > kSeekRunIn ? frame - kSeekRunIn : 0;
  const int r = op_pcm_seek(file_.get(), from);
  if (r != 0) {
    if (r != OP_EINVAL && r != OP_ENOSEEK) broken_ = true;
    return false;
  }
  float* pcm = floats_.get();
  for (uint32_t left = frame - from; left;) {
    const uint32_t room = left < kBlockFrames ? left : kBlockFrames;
    const int got = op_read_float_stereo(file_.get(), pcm, static_cast<int>(2 * room));
    if (got == OP_HOLE) continue;
    if (got <= 0) {
      if (got < 0) broken_ = true;
      return false;
    }
    left -= static_cast<uint32_t>(got);
  }
  return true;
}

int WOpusDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(opus_err::kNone);
  const bool fedRead = reader_.fed && ReadsFrames(request);
  if (fedRead) {
    fedEnd_ = request->noMoreData != 0;
    fedWaiting_ = false;
    reader_.consumed = 0;
  }
  const BatchResult b = ServeLibraryBlocks(
      request, attached_, backward_, ended_, broken_, fedWaiting_, position_, out_, backCursor_, kBlockFrames,
      [this](int16_t* dst, uint32_t max, uint32_t* frames) { return ReadBlock(dst, max, frames) == Read::kFailed; },
      [this](uint32_t frame) { return Seek(frame); });
  if (b.refused || b.decodeFailed) SetError(opus_err::kUnknown);
  return fedRead ? FinishFed(request, b.code, fedWaiting_, *reader_.fed, reader_.consumed) : b.code;
}

int WOpusDecoder::SeekSample(uint32_t frame) {
  SetError(opus_err::kNone);
  if (reader_.fed) return Refuse(opus_err::kManagedSeek);
  out_.Drop();
  if (!attached_) return Refuse(opus_err::kUnknown);
  if (frame >= format_.length) return Refuse(opus_err::kSeekBounds);
  if (broken_ || !op_seekable(file_.get()) || !Seek(frame)) return Refuse(opus_err::kUnknown);
  position_ = backCursor_ = frame;
  ended_ = false;
  return 1;
}

uint32_t WOpusDecoder::QueryBitrate(int average) { return average ? format_.bitRate : lastBitrate_; }

int WOpusDecoder::SetBackward(int on) {
  SetError(opus_err::kNone);
  if (reader_.fed && on) return Refuse(opus_err::kManagedReverse);
  const bool want = on != 0;
  if (want == backward_) return 1;
  if (!attached_) return Refuse(opus_err::kUnknown);
  out_.Drop();
  backward_ = want;
  if (backward_) {
    backCursor_ = position_;
  } else {
    ended_ = broken_ || (format_.length && position_ >= format_.length) || !Seek(position_);
  }
  return 1;
}

}  // namespace lyra
