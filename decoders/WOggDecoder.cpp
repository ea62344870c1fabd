#include "decoders/WOggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "decoders/DecoderErrorTables.h"
#include "decoders/OggLibraryStream.h"
#include "decoders/SampleRoutines.h"

namespace lyra {

namespace {

constexpr OggLibraryCodes kCodes = {ogg_err::kUnknown, ogg_err::kSeekBounds, ogg_err::kManagedSeek,
                                     ogg_err::kManagedReverse};

size_t ReadCallback(void* buffer, size_t size, size_t count, void* data) {
  auto* reader = static_cast<OggLibraryReader*>(data);
  if (reader->fed) {
    // Fed later: the library reads by consuming the queue (it asks in single bytes).
    if (size == 0) return 0;
    const size_t want = count > INT32_MAX / size ? INT32_MAX / size * size : size * count;
    int removed = 0;
    const int n = reader->fed->Read(buffer, static_cast<int>(want - want % size), &removed);
    reader->consumed += static_cast<uint32_t>(removed);
    return static_cast<size_t>(n) / size;
  }
  OggFlacSource* src = &reader->memory;
  if (size == 0 || src->AtEnd()) return 0;
  const size_t want = count > SIZE_MAX / size ? SIZE_MAX : size * count;
  const size_t n = CopyWithinFirstLink(*src, reader->audioStart, reader->watching, buffer, want);
  // Only whole items count as read.
  src->read += size * (n / size);
  return n / size;
}

int SeekCallback(void* data, ogg_int64_t offset, int origin) {
  return static_cast<OggLibraryReader*>(data)->memory.SeekFrom(offset, origin);
}

int CloseCallback(void*) { return 0; }  // the mapping belongs to the engine

long TellCallback(void* data) {
  return static_cast<long>(static_cast<OggLibraryReader*>(data)->memory.Offset());
}

constexpr ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
// Without seek and tell the library reads the stream straight through.
constexpr ov_callbacks kFedCallbacks = {ReadCallback, nullptr, CloseCallback, nullptr};

}  // namespace

void WOggDecoder::FileDeleter::operator()(OggVorbis_File* f) const {
  ov_clear(f);
  delete f;
}

WOggDecoder::WOggDecoder() : DecoderBase(kOggErrors, ogg_err::kNotSupported) {}

WOggDecoder::~WOggDecoder() {
  DetachSource();
  Cleanup();
}

int WOggDecoder::Setup(int, int, int, int) {
  SetError(ogg_err::kNone);
  if (!stream_.out.capacity && !stream_.out.Reserve(kBlockFrames)) return Refuse(ogg_err::kMemory);
  return 1;
}

int WOggDecoder::Cleanup() {
  stream_.out.Release();
  return 1;
}

int WOggDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(ogg_err::kNone);
  if (!stream_.out.capacity && !Setup(0, 0, 0, 0)) return 0;
  if (fedLater) return AttachFed(source);
  OggHead head;
  size_t bytes = 0;
  if (!stream_.ShowFirstLink(source, &head, &bytes)) return Fail(ogg_err::kNotValid);

  file_.reset(new (std::nothrow) OggVorbis_File);
  if (!file_) return Fail(ogg_err::kMemory);
  std::memset(file_.get(), 0, sizeof(OggVorbis_File));
  if (ov_open_callbacks(&stream_.reader, file_.get(), nullptr, 0, kCallbacks) < 0) return Fail(ogg_err::kNotValid);
  if (headerOnly) return 1;
  stream_.WatchBeyondHead(head, bytes);
  return TakeStream();
}

// The three header packets must be among the bytes given at the open. The library reads
// the stream straight through: the length is unknown (0), and a chained stream ends
// where its first link does, as in a file.
int WOggDecoder::AttachFed(BlockQueue* source) {
  if (!source) return Fail(ogg_err::kNotValid);
  stream_.reader.fed = source;
  file_.reset(new (std::nothrow) OggVorbis_File);
  if (!file_) return Fail(ogg_err::kMemory);
  std::memset(file_.get(), 0, sizeof(OggVorbis_File));
  if (ov_open_callbacks(&stream_.reader, file_.get(), nullptr, 0, kFedCallbacks) < 0) return Fail(ogg_err::kNotValid);
  return TakeStream();
}

int WOggDecoder::TakeStream() {
  OggVorbis_File* f = file_.get();
  links_ = static_cast<int>(ov_streams(f));
  if (links_ < 1) return Fail(ogg_err::kNotValid);
  link_ = 0;
  vorbis_info* info = ov_info(f, link_);
  if (!info || info->channels < 1 || info->rate <= 0) return Fail(ogg_err::kNotValid);

  ogg_int64_t total = ov_pcm_total(f, link_);
  format_.sampleRate = static_cast<uint32_t>(info->rate);
  format_.channels = static_cast<uint32_t>(info->channels);
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.length = total <= 0 ? 0 : total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  // The library divides by the stream's duration; without one, keep the nominal rate.
  long rate = format_.length ? ov_bitrate(f, link_) : 0;
  if (rate <= 0) rate = info->bitrate_nominal;
  format_.bitRate = rate > 0 && rate <= static_cast<long>(UINT32_MAX) ? static_cast<uint32_t>(rate) : 0;
  // Unset limits (both -1 in quality mode) say nothing about a constant rate.
  format_.variableBitRate = info->bitrate_upper == info->bitrate_lower && info->bitrate_upper > 0 ? 0 : 1;
  format_.description = info->channels == 1   ? "VORBIS OGG MONO"
                        : info->channels == 2 ? "VORBIS OGG STEREO"
                                              : "VORBIS OGG MULTI CHANNEL";
  bytesPerFrame_ = info->channels == 1 ? 2 : 4;
  if (info->channels > 2) downmix_.Configure(format_.channels);
  stream_.Opened();
  return 1;
}

int WOggDecoder::DetachSource() {
  file_.reset();
  stream_.Clear();
  format_ = StreamFormat{};
  link_ = links_ = 0;
  bytesPerFrame_ = 0;
  return 1;
}

WOggDecoder::Read WOggDecoder::ReadBlock(int16_t* dst, uint32_t maxFrames, uint32_t* frames) {
  OggVorbis_File* f = file_.get();
  stream_.atStart = false;
  uint32_t taken = 0;  // frames
  int holes = 0;
  Read result = Read::kData;
  while (taken < maxFrames) {
    if (stream_.WaitForFeeder()) break;
    int link = -1;
    long got;  // frames
    if (format_.channels <= 2) {
      long bytes = ov_read(f, reinterpret_cast<char*>(dst) + taken * bytesPerFrame_,
                           static_cast<int>((maxFrames - taken) * bytesPerFrame_), 0, 2, 1, &link);
      got = bytes > 0 ? bytes / static_cast<long>(bytesPerFrame_) : bytes;
    } else {
      float** pcm = nullptr;
      got = ov_read_float(f, &pcm, static_cast<int>(maxFrames - taken), &link);
      if (got > 0 && link == link_) downmix_.Mix(pcm, static_cast<uint32_t>(got), dst + 2 * taken);
    }
    if (got > 0) {
      holes = 0;
      if (link != link_) {
        // Links only follow one another: once a later stream starts, ours is over.
        result = Read::kEnd;
        stream_.ended = true;
        break;
      }
      taken += static_cast<uint32_t>(got);
      long instant = ov_bitrate_instant(f);
      if (instant > 0 && instant <= static_cast<long>(UINT32_MAX)) stream_.lastBitrate = static_cast<uint32_t>(instant);
    } else if (got == OV_HOLE) {
      if (++holes >= kOggMaxHoles) break;
    } else if (got == 0) {
      result = Read::kEnd;
      break;
    } else {
      // The library cannot set up this stream's decoder. Asking it again would use the
      // half-built codebooks it leaves behind, so this stream takes no further calls.
      stream_.broken = true;
      result = got == OV_EBADLINK ? Read::kEnd : Read::kFailed;
      break;
    }
  }
  if (format_.channels == 1 && taken) DuplicateMono16(dst, dst, taken);
  *frames = taken;
  return result;
}

bool WOggDecoder::Seek(uint32_t frame) {
  // Freshly opened, the library already stands at the first frame.
  if (frame == 0 && stream_.atStart) return true;
  stream_.atStart = false;
  int r = ov_pcm_seek(file_.get(), frame);
  if (r == 0) return true;
  // A seek that failed while decoding may leave the library's decoder half set up (see
  // ReadBlock); a refused argument does not.
  if (r != OV_EINVAL && r != OV_ENOSEEK) stream_.broken = true;
  return false;
}

int WOggDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(ogg_err::kNone);
  const BatchResult b = stream_.Serve(
      request, kBlockFrames,
      [this](int16_t* dst, uint32_t max, uint32_t* frames) { return ReadBlock(dst, max, frames) == Read::kFailed; },
      [this](uint32_t frame) { return Seek(frame); });
  if (b.refused || b.decodeFailed) SetError(ogg_err::kUnknown);
  return b.code;
}

int WOggDecoder::SeekSample(uint32_t frame) {
  SetError(ogg_err::kNone);
  const uint32_t code = stream_.SeekTo(frame, format_.length, kCodes,
                                       [this](uint32_t at) { return ov_seekable(file_.get()) && Seek(at); });
  return code ? Refuse(code) : 1;
}

uint32_t WOggDecoder::QueryBitrate(int average) { return average ? format_.bitRate : stream_.lastBitrate; }

int WOggDecoder::SetBackward(int on) {
  SetError(ogg_err::kNone);
  // Forward again from where backward playing stopped.
  const uint32_t code = stream_.Turn(on, format_.length, kCodes, [this](uint32_t frame) { return Seek(frame); });
  return code ? Refuse(code) : 1;
}

}  // namespace lyra
