#include "decoders/WFLACDecoder.h"

#include <climits>
#include <cstring>
#include <new>

#include "decoders/BatchOutput.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/SampleRoutines.h"
#include "decoders/BlockQueue.h"

namespace lyra {

namespace {

WFLACDecoder* Self(void* client) { return static_cast<WFLACDecoder*>(client); }

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                           void* client) {
  OggFlacSource& src = Self(client)->Memory();
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  if (src.AtEnd()) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  size_t n = src.Copy(buffer, *bytes);
  src.read += n;
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
  return Self(client)->Memory().SeekTo(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = Self(client)->Memory().Offset();
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
  *length = Self(client)->Memory().size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client) { return Self(client)->Memory().AtEnd(); }

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client) {
  return Self(client)->OnFrame(frame, buffer);
}

void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
  Self(client)->OnMetadata(metadata);
}

// Lost sync and bad frames are skipped by the library itself; nothing to add.
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

WFLACDecoder::WFLACDecoder(bool ogg) : ogg_(ogg), errorText_(kFlacErrors.Text(flac_err::kNone)) {}

WFLACDecoder::~WFLACDecoder() {
  DetachSource();
  Cleanup();
}

void WFLACDecoder::SetError(uint32_t code) { errorText_ = kFlacErrors.Text(code); }

int WFLACDecoder::Fail(uint32_t code) {
  DetachSource();
  SetError(code);
  return 0;
}

int WFLACDecoder::Setup(int, int, int, int) {
  SetError(flac_err::kNone);
  if (!decoder_) decoder_.reset(FLAC__stream_decoder_new());
  if (!decoder_) {
    SetError(flac_err::kMemory);
    return 0;
  }
  return 1;
}

int WFLACDecoder::Cleanup() {
  if (decoder_) FLAC__stream_decoder_finish(decoder_.get());
  decoder_.reset();
  return 1;
}

int WFLACDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(flac_err::kNone);
  if (!decoder_ && !Setup(0, 0, 0, 0)) return 0;
  // Memory streams fed block by block are not read by this decoder.
  if (fedLater) return Fail(flac_err::kNotSupported);
  const uint8_t* start = nullptr;
  int size = 0;
  if (!source || !source->PeekFront(&start, &size) || !start || size <= 0) return Fail(flac_err::kNotValid);
  memory_.Reset(start, static_cast<size_t>(size));
  if (headerOnly) return 1;

  FLAC__StreamDecoder* d = decoder_.get();
  FLAC__StreamDecoderInitStatus status =
      ogg_ ? FLAC__stream_decoder_init_ogg_stream(d, ReadCallback, SeekCallback, TellCallback, LengthCallback,
                                                  EofCallback, WriteCallback, MetadataCallback, ErrorCallback, this)
           : FLAC__stream_decoder_init_stream(d, ReadCallback, SeekCallback, TellCallback, LengthCallback,
                                              EofCallback, WriteCallback, MetadataCallback, ErrorCallback, this);
  if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) return Fail(flac_err::kInitFail);
  if (!FLAC__stream_decoder_process_until_end_of_metadata(d) &&
      !FLAC__stream_decoder_process_until_end_of_metadata(d))
    return Fail(flac_err::kNotValid);
  if (!streamInfoAccepted_) return Fail(flac_err::kNotValid);

  if (totalSamples_) {
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    uint64_t seconds = totalSamples_ / format_.sampleRate;
    // Below one second, the exact average over the samples there are.
    uint64_t rate = seconds ? bits / seconds : bits * format_.sampleRate / totalSamples_;
    format_.bitRate = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
  }
  DropBuffered();
  backRead_ = backBuffered_ = 0;
  position_ = backCursor_ = 0;
  ended_ = false;
  attached_ = true;
  return 1;
}

int WFLACDecoder::DetachSource() {
  // A finished decoder can be initialised again for the next stream.
  if (decoder_) FLAC__stream_decoder_finish(decoder_.get());
  frames_.reset();
  frameCapacity_ = 0;
  back_.reset();
  DropBuffered();
  backRead_ = backBuffered_ = 0;
  memory_.Clear();
  format_ = StreamFormat{};
  attached_ = backward_ = ended_ = streamInfoAccepted_ = false;
  totalSamples_ = 0;
  position_ = backCursor_ = 0;
  return 1;
}

StreamFormat* WFLACDecoder::QueryFormat() { return &format_; }

const char16_t** WFLACDecoder::ReadTags(int, int, int, int, int) {
  SetError(flac_err::kNotSupported);
  return nullptr;
}

void WFLACDecoder::OnMetadata(const FLAC__StreamMetadata* metadata) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  streamInfoAccepted_ = false;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  if (info.sample_rate == 0 || info.channels < 1 || info.channels > 2) return;
  if (info.bits_per_sample != 8 && info.bits_per_sample != 16 && info.bits_per_sample != 24) return;
  format_.sampleRate = info.sample_rate;
  format_.channels = info.channels;
  format_.bitsPerSample = info.bits_per_sample;
  totalSamples_ = info.total_samples;
  format_.length = info.total_samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.total_samples);
  format_.blockValue = 4;
  format_.variableBitRate = 1;
  if (ogg_)
    format_.description = info.channels == 2 ? "FLAC OGG STEREO" : "FLAC OGG MONO";
  else
    format_.description = info.channels == 2 ? "FLAC STEREO" : "FLAC MONO";
  streamInfoAccepted_ = true;
}

FLAC__StreamDecoderWriteStatus WFLACDecoder::OnFrame(const FLAC__Frame* frame, const FLAC__int32* const* channels) {
  const FLAC__FrameHeader& h = frame->header;
  if (!format_.bitsPerSample) format_.bitsPerSample = h.bits_per_sample;
  if (!format_.sampleRate) format_.sampleRate = h.sample_rate;
  if (!format_.channels) format_.channels = h.channels;
  // A frame of another layout than the stream's is left out.
  if (h.bits_per_sample != format_.bitsPerSample || h.sample_rate != format_.sampleRate ||
      h.channels != format_.channels)
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  const uint32_t n = h.blocksize;
  if (frameCapacity_ < n) {
    frames_.reset();
    frameCapacity_ = 0;
    frames_.reset(new (std::nothrow) uint32_t[n]);
    if (!frames_) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    frameCapacity_ = n;
  }
  if (h.channels < 1 || h.channels > 2) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  int shift;
  switch (h.bits_per_sample) {
    case 8: shift = -8; break;
    case 16: shift = 0; break;
    case 24: shift = 8; break;
    default: return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const FLAC__int32* left = channels[0];
  const FLAC__int32* right = channels[h.channels == 2 ? 1 : 0];
  auto* out = reinterpret_cast<int16_t*>(frames_.get());
  // Valid streams stay within their depth; the clamp only keeps damaged ones in range.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t l = left[i], r = right[i];
    if (shift < 0) {
      l = (l > 127 ? 127 : l < -128 ? -128 : l) * 256;
      r = (r > 127 ? 127 : r < -128 ? -128 : r) * 256;
    } else {
      l >>= shift;
      r >>= shift;
    }
    out[2 * i] = Clamp16(l);
    out[2 * i + 1] = Clamp16(r);
  }
  readFrame_ = 0;
  buffered_ = n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

uint32_t WFLACDecoder::TakeBuffered(uint8_t* out, uint32_t room) {
  uint32_t n = buffered_ < room ? buffered_ : room;
  if (n) std::memcpy(out, frames_.get() + readFrame_, static_cast<size_t>(n) * 4);
  readFrame_ += n;
  buffered_ -= n;
  return n;
}

int WFLACDecoder::DecodeForward(DecodeRequest* request) {
  auto* out = static_cast<uint8_t*>(request->buffer);
  const uint32_t capacity = request->frameCount;
  FLAC__StreamDecoder* d = decoder_.get();
  uint32_t written = 0;
  bool failed = false;
  while (written < capacity) {
    if (buffered_) {
      written += TakeBuffered(out + static_cast<size_t>(written) * 4, capacity - written);
      continue;
    }
    if (ended_) break;
    bool ok = FLAC__stream_decoder_process_single(d);
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      ended_ = true;
    } else if (!ok || state > FLAC__STREAM_DECODER_END_OF_STREAM) {
      // The library also answers "true" once it has aborted; that is a failure too.
      failed = true;
      break;
    }
  }
  const int result = FinishRequest(request, written, position_, false, failed);
  if (result == kDecodeFailed) SetError(flac_err::kUnknown);
  return result;
}

bool WFLACDecoder::DecodeRange(uint32_t from, uint32_t count) {
  FLAC__StreamDecoder* d = decoder_.get();
  if (!back_) back_.reset(new (std::nothrow) uint32_t[kBackwardFrames]);
  if (!back_ || count > kBackwardFrames) return false;
  DropBuffered();
  if (!FLAC__stream_decoder_seek_absolute(d, from)) {
    if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(d);
    DropBuffered();
    return false;
  }
  uint32_t got = 0;
  while (got < count) {
    if (buffered_) {
      got += TakeBuffered(reinterpret_cast<uint8_t*>(back_.get() + got), count - got);
      continue;
    }
    bool ok = FLAC__stream_decoder_process_single(d);
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    if (!ok || state >= FLAC__STREAM_DECODER_END_OF_STREAM) break;
  }
  DropBuffered();
  return got == count;
}

int WFLACDecoder::DecodeBackward(DecodeRequest* request) {
  auto* out = static_cast<uint8_t*>(request->buffer);
  const uint32_t capacity = request->frameCount;
  uint32_t written = 0;
  bool failed = false;
  while (written < capacity) {
    if (backBuffered_) {
      uint32_t n = backBuffered_ < capacity - written ? backBuffered_ : capacity - written;
      std::memcpy(out + static_cast<size_t>(written) * 4, back_.get() + backRead_, static_cast<size_t>(n) * 4);
      backRead_ += n;
      backBuffered_ -= n;
      written += n;
      continue;
    }
    if (backCursor_ == 0) break;
    // Step back one block, decode it forward, deliver it reversed.
    uint32_t from = backCursor_ > kBackwardFrames ? backCursor_ - kBackwardFrames : 0;
    uint32_t count = backCursor_ - from;
    if (!DecodeRange(from, count)) {
      failed = true;
      break;
    }
    ReverseFrames(back_.get(), count);
    backRead_ = 0;
    backBuffered_ = count;
    backCursor_ = from;
  }
  const int result = FinishRequest(request, written, position_, true, failed);
  if (result == kDecodeFailed) SetError(flac_err::kUnknown);
  return result;
}

int WFLACDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(flac_err::kNone);
  if (!request) {
    SetError(flac_err::kUnknown);
    return kDecodeFailed;
  }
  request->queueBlockCount = request->queueByteCount = request->blocksConsumed = 0;
  request->startPosition = request->endPosition = 0;
  const uint32_t capacity = request->frameCount;
  request->frameCount = 0;
  if (!attached_ || (!request->buffer && capacity)) {
    SetError(flac_err::kUnknown);
    return kDecodeFailed;
  }
  if (capacity == 0) {
    request->startPosition = request->endPosition = position_;
    return ended_ && !buffered_ ? kDecodeEnd : kDecodeData;
  }
  request->frameCount = capacity;
  return backward_ ? DecodeBackward(request) : DecodeForward(request);
}

int WFLACDecoder::SeekSample(uint32_t frame) {
  SetError(flac_err::kNone);
  DropBuffered();
  backRead_ = backBuffered_ = 0;
  if (!attached_) {
    SetError(flac_err::kUnknown);
    return 0;
  }
  if (frame >= format_.length) {
    SetError(flac_err::kSeekBounds);
    return 0;
  }
  FLAC__StreamDecoder* d = decoder_.get();
  // The library delivers the frame holding the target during the seek, trimmed to start
  // there; it lands in the (emptied) frame buffer.
  if (!FLAC__stream_decoder_seek_absolute(d, frame)) {
    DropBuffered();
    if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR) {
      // Recover at the start of the stream so that playing can go on.
      if (FLAC__stream_decoder_flush(d) && FLAC__stream_decoder_reset(d)) {
        position_ = backCursor_ = 0;
        ended_ = false;
      }
    }
    SetError(flac_err::kUnknown);
    return 0;
  }
  position_ = backCursor_ = frame;
  ended_ = false;
  return 1;
}

uint32_t WFLACDecoder::QueryBitrate(int) { return format_.bitRate; }

int WFLACDecoder::SetBackward(int on) {
  SetError(flac_err::kNone);
  bool want = on != 0;
  if (want == backward_) return 1;
  if (!attached_) {
    SetError(flac_err::kUnknown);
    return 0;
  }
  backward_ = want;
  backRead_ = backBuffered_ = 0;
  if (backward_) {
    DropBuffered();
    backCursor_ = position_;
  } else {
    // Forward again from where backward playing stopped.
    DropBuffered();
    FLAC__StreamDecoder* d = decoder_.get();
    ended_ = position_ >= format_.length || !FLAC__stream_decoder_seek_absolute(d, position_);
    if (ended_) {
      DropBuffered();
      if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(d);
    }
  }
  return 1;
}

const char16_t** WFLACDecoder::ErrorText() { return &errorText_; }

}  // namespace lyra
