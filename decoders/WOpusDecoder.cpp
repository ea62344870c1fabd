#include "decoders/WOpusDecoder.h"

#include <opus/opusfile.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "decoders/BlockQueue.h"
#include "decoders/OggLibraryStream.h"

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
constexpr OggLibraryCodes kCodes = {opus_err::kUnknown, opus_err::kSeekBounds, opus_err::kManagedSeek,
                                     opus_err::kManagedReverse};

int ReadCallback(void* data, unsigned char* buffer, int bytes) {
  auto* reader = static_cast<OggLibraryReader*>(data);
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
  return static_cast<OggLibraryReader*>(data)->memory.SeekFrom(offset, origin);
}

opus_int64 TellCallback(void* data) {
  return static_cast<opus_int64>(static_cast<OggLibraryReader*>(data)->memory.Offset());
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
  if (!floats_ || (!stream_.out.capacity && !stream_.out.Reserve(kBlockFrames))) return Refuse(opus_err::kMemory);
  return 1;
}

int WOpusDecoder::Cleanup() {
  stream_.out.Release();
  floats_.reset();
  return 1;
}

int WOpusDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(opus_err::kNone);
  if ((!stream_.out.capacity || !floats_) && !Setup(0, 0, 0, 0)) return 0;
  if (fedLater) {
    // The header pages and the first audio page (whose granule fixes the start) must be
    // among the bytes given at the open; the length is unknown (0) and a chained stream
    // ends where its first link does.
    if (!source) return Fail(opus_err::kNotValid);
    stream_.reader.fed = source;
    return Open(false, 0);
  }
  OggHead head;
  size_t bytes = 0;
  if (!stream_.ShowFirstLink(source, &head, &bytes)) return Fail(opus_err::kNotValid);
  if (!Open(true, headerOnly)) return 0;
  if (headerOnly) return 1;
  stream_.WatchBeyondHead(head, bytes);
  return TakeStream();
}

int WOpusDecoder::Open(bool seekable, int headerOnly) {
  int error = 0;
  file_.reset(op_open_callbacks(&stream_.reader, seekable ? &kCallbacks : &kFedCallbacks, nullptr, 0, &error));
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
  stream_.Opened();
  return 1;
}

int WOpusDecoder::DetachSource() {
  file_.reset();
  stream_.Clear();
  format_ = StreamFormat{};
  linkOver_ = false;
  return 1;
}

WOpusDecoder::Read WOpusDecoder::ReadBlock(int16_t* dst, uint32_t maxFrames, uint32_t* frames) {
  OggOpusFile* f = file_.get();
  stream_.atStart = false;
  uint32_t taken = 0;
  int holes = 0;
  Read result = Read::kData;
  float* pcm = floats_.get();
  while (taken < maxFrames) {
    if (stream_.reader.fed && linkOver_) {
      // Our link is over: later links are used up as they come, up to the feeder's end.
      DropFed();
      if (stream_.fedEnd) {
        result = Read::kEnd;
        stream_.ended = true;
      } else {
        stream_.fedWaiting = true;
      }
      break;
    }
    if (stream_.WaitForFeeder()) break;
    const uint32_t room = maxFrames - taken < kBlockFrames ? maxFrames - taken : kBlockFrames;
    const int got = op_read_float_stereo(f, pcm, static_cast<int>(2 * room));
    if (got > 0) {
      holes = 0;
      // Unseekable, the library goes on into the next link: ours is over.
      if (op_current_link(f) != 0) {
        if (stream_.reader.fed) {
          linkOver_ = true;
          continue;
        }
        result = Read::kEnd;
        stream_.ended = true;
        break;
      }
      int16_t* o = dst + 2 * static_cast<size_t>(taken);
      for (int i = 0; i < 2 * got; ++i) o[i] = ToSample(pcm[i]);
      taken += static_cast<uint32_t>(got);
      const opus_int32 instant = op_bitrate_instant(f);
      if (instant > 0) stream_.lastBitrate = static_cast<uint32_t>(instant);
    } else if (got == OP_HOLE) {
      if (++holes >= kOggMaxHoles) break;
    } else if (got == 0) {
      result = Read::kEnd;
      break;
    } else {
      stream_.broken = true;
      result = got == OP_EBADLINK ? Read::kEnd : Read::kFailed;
      break;
    }
  }
  *frames = taken;
  return result;
}

void WOpusDecoder::DropFed() {
  for (uint64_t left = stream_.reader.fed->TotalBytes(); left;) {
    const int n = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
    int removed = 0;
    stream_.reader.fed->Read(nullptr, n, &removed);
    stream_.reader.consumed += static_cast<uint32_t>(removed);
    left -= static_cast<uint64_t>(n);
  }
}

bool WOpusDecoder::Seek(uint32_t frame) {
  if (frame == 0 && stream_.atStart) return true;
  stream_.atStart = false;
  // The library's own pre-roll (80 ms) leaves the decoder's state close to, not equal to,
  // that of a decode from the start: a longer run-in makes the output the same.
  const uint32_t from = frame > kSeekRunIn ? frame - kSeekRunIn : 0;
  const int r = op_pcm_seek(file_.get(), from);
  if (r != 0) {
    if (r != OP_EINVAL && r != OP_ENOSEEK) stream_.broken = true;
    return false;
  }
  float* pcm = floats_.get();
  for (uint32_t left = frame - from; left;) {
    const uint32_t room = left < kBlockFrames ? left : kBlockFrames;
    const int got = op_read_float_stereo(file_.get(), pcm, static_cast<int>(2 * room));
    if (got == OP_HOLE) continue;
    if (got <= 0) {
      if (got < 0) stream_.broken = true;
      return false;
    }
    left -= static_cast<uint32_t>(got);
  }
  return true;
}

int WOpusDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(opus_err::kNone);
  const BatchResult b = stream_.Serve(
      request, kBlockFrames,
      [this](int16_t* dst, uint32_t max, uint32_t* frames) { return ReadBlock(dst, max, frames) == Read::kFailed; },
      [this](uint32_t frame) { return Seek(frame); });
  if (b.refused || b.decodeFailed) SetError(opus_err::kUnknown);
  return b.code;
}

int WOpusDecoder::SeekSample(uint32_t frame) {
  SetError(opus_err::kNone);
  const uint32_t code = stream_.SeekTo(frame, format_.length, kCodes,
                                       [this](uint32_t at) { return op_seekable(file_.get()) && Seek(at); });
  return code ? Refuse(code) : 1;
}

uint32_t WOpusDecoder::QueryBitrate(int average) { return average ? format_.bitRate : stream_.lastBitrate; }

int WOpusDecoder::SetBackward(int on) {
  SetError(opus_err::kNone);
  const uint32_t code = stream_.Turn(on, format_.length, kCodes, [this](uint32_t frame) { return Seek(frame); });
  return code ? Refuse(code) : 1;
}

}  // namespace lyra
