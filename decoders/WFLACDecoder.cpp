#include "decoders/WFLACDecoder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "decoders/BatchOutput.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/FlacTail.h"
#include "decoders/SampleRoutines.h"
#include "decoders/BlockQueue.h"
#include "decoders/FrontBlock.h"

namespace lyra {

namespace {

WFLACDecoder* Self(void* client) { return static_cast<WFLACDecoder*>(client); }

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                           void* client) {
  if (Self(client)->Fed()) return Self(client)->ReadFed(buffer, bytes);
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
  if (Self(client)->Fed()) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
  return Self(client)->Memory().SeekTo(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  if (Self(client)->Fed()) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
  *offset = Self(client)->Memory().Offset();
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
  if (Self(client)->Fed()) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  *length = Self(client)->Memory().size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client) {
  if (Self(client)->Fed()) return Self(client)->FedAtEnd();
  return Self(client)->Memory().AtEnd();
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client) {
  return Self(client)->OnFrame(frame, buffer);
}

void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
  Self(client)->OnMetadata(metadata);
}

// Lost sync and bad frames are skipped by the library itself; nothing to add.
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

WFLACDecoder::WFLACDecoder(bool ogg) : DecoderBase(kFlacErrors, flac_err::kNotSupported), ogg_(ogg) {}

WFLACDecoder::~WFLACDecoder() {
  DetachSource();
  Cleanup();
}

int WFLACDecoder::Setup(int, int, int, int) {
  SetError(flac_err::kNone);
  if (!decoder_) decoder_.reset(FLAC__stream_decoder_new());
  if (!decoder_) return Refuse(flac_err::kMemory);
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
  const uint8_t* start = nullptr;
  uint64_t size = 0;
  if (fedLater) {
    // Read by consuming the queue; the metadata must be among the bytes given at the open.
    if (!source) return Fail(flac_err::kNotValid);
    fed_ = source;
  } else {
    if (!FrontBlock(source, &start, &size)) return Fail(flac_err::kNotValid);
    memory_.Reset(start, static_cast<size_t>(size));
    if (headerOnly) return 1;
  }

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
  // Fed later, the metadata must all have been there: a read that found the queue empty
  // has aborted the library, which cannot take up the stream again.
  if (fed_ && FLAC__stream_decoder_get_state(d) > FLAC__STREAM_DECODER_READ_FRAME)
    return Fail(flac_err::kNotValid);

  // No total in STREAMINFO (written to a pipe): the last frame's header gives it, so the
  // length is exact and seeks have their bounds.
  if (!totalSamples_ && !fed_ && !ogg_) {
    FLAC__uint64 first = 0;
    if (FLAC__stream_decoder_get_decode_position(d, &first) && first < size) {
      totalSamples_ = FlacTotalFromLastFrame(start, static_cast<size_t>(size), static_cast<size_t>(first), maxFrameBytes_);
      format_.length = totalSamples_ > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(totalSamples_);
    }
  }
  if (totalSamples_ && !fed_) {
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    uint64_t seconds = totalSamples_ / format_.sampleRate;
    // Below one second, the exact average over the samples there are.
    uint64_t rate = seconds ? bits / seconds : bits * format_.sampleRate / totalSamples_;
    format_.bitRate = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
  }
  frames_.Drop();
  back_.Drop();
  position_ = backCursor_ = 0;
  ended_ = false;
  attached_ = true;
  return 1;
}

int WFLACDecoder::DetachSource() {
  // A finished decoder can be initialised again for the next stream.
  if (decoder_) FLAC__stream_decoder_finish(decoder_.get());
  frames_.Release();
  back_.Release();
  memory_.Clear();
  format_ = StreamFormat{};
  description_[0] = '\0';
  attached_ = backward_ = ended_ = streamInfoAccepted_ = delivered_ = false;
  fed_ = nullptr;
  fedEnd_ = fedWaiting_ = false;
  maxFrameBytes_ = fedConsumed_ = 0;
  skipReason_ = 0;
  decodedEnd_ = 0;
  totalSamples_ = 0;
  position_ = backCursor_ = 0;
  return 1;
}

void WFLACDecoder::OnMetadata(const FLAC__StreamMetadata* metadata) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  streamInfoAccepted_ = false;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  if (info.sample_rate == 0 || info.channels < 1 || info.channels > 8) return;
  if (info.bits_per_sample < 4 || info.bits_per_sample > 32) return;
  format_.sampleRate = info.sample_rate;
  format_.channels = info.channels;
  format_.bitsPerSample = info.bits_per_sample;
  totalSamples_ = info.total_samples;
  maxFrameBytes_ = info.max_framesize;
  format_.length = info.total_samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.total_samples);
  format_.blockValue = 4;
  format_.variableBitRate = 1;
  if (info.channels > 2) downmix_.Configure(info.channels, OggDownmix::Order::kWave);
  const char* layout = info.channels == 1 ? "MONO" : info.channels == 2 ? "STEREO" : "MULTI CHANNEL";
  std::snprintf(description_, sizeof description_, "%s %s", ogg_ ? "FLAC OGG" : "FLAC", layout);
  format_.description = description_;
  streamInfoAccepted_ = true;
}

FLAC__StreamDecoderWriteStatus WFLACDecoder::OnFrame(const FLAC__Frame* frame, const FLAC__int32* const* channels) {
  const FLAC__FrameHeader& h = frame->header;
  if (!format_.sampleRate) format_.sampleRate = h.sample_rate;
  if (!format_.channels) format_.channels = h.channels;
  // The output runs at the stream's rate and layout; a frame of another one is left out,
  // and the text says why. A frame's own depth is followed, whatever STREAMINFO said.
  if (h.sample_rate != format_.sampleRate || h.channels != format_.channels) {
    skipReason_ = h.sample_rate != format_.sampleRate ? flac_err::kRate : flac_err::kChannels;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const uint32_t bits = h.bits_per_sample;
  if (h.channels < 1 || h.channels > 8 || bits < 4 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const uint32_t n = h.blocksize;
  if (!frames_.Reserve(n)) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // Above 16 bits the upper 16 are kept; below, the sample is shifted up.
  const int down = bits > 16 ? static_cast<int>(bits) - 16 : 0;
  const int32_t up = bits < 16 ? int32_t{1} << (16 - bits) : 1;
  // Valid streams stay within their depth; the clamp only keeps damaged ones in range.
  auto to16 = [down, up](FLAC__int32 v) {
    int64_t s = down ? static_cast<int64_t>(v >> down) : static_cast<int64_t>(v) * up;
    return static_cast<int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
  };
  auto* out = reinterpret_cast<int16_t*>(frames_.Data());
  if (h.channels <= 2) {
    const FLAC__int32* left = channels[0];
    const FLAC__int32* right = channels[h.channels == 2 ? 1 : 0];
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = to16(left[i]);
      out[2 * i + 1] = to16(right[i]);
    }
  } else {
    int16_t in[8];
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t c = 0; c < h.channels; ++c) in[c] = to16(channels[c][i]);
      downmix_.MixFrame(in, out + 2 * i);
    }
  }
  frames_.Filled(n);
  if (h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && h.number.sample_number + n > decodedEnd_)
    decodedEnd_ = h.number.sample_number + n;
  delivered_ = true;
  skipReason_ = 0;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

int WFLACDecoder::EndResult() {
  if (skipReason_) {
    // Frames were left out (a change of rate or channels): the stream fails with the
    // reason, so that neither a player nor a conversion takes the part played for all.
    SetError(skipReason_);
    return kDecodeFailed;
  }
  if (!delivered_ && totalSamples_) {
    // STREAMINFO promised samples and not one frame decoded.
    SetError(flac_err::kNotValid);
    return kDecodeFailed;
  }
  return kDecodeEnd;
}

int WFLACDecoder::NextFrame() {
  FLAC__StreamDecoder* d = decoder_.get();
  while (!frames_.buffered) {
    if (ended_) return EndResult();
    // Fed later: a frame is decoded only when the queue holds the largest one there can
    // be, so the library's reads never find it empty before the feeder's end.
    if (fed_ && !fedEnd_ && fed_->TotalBytes() < FedFrameBytes()) {
      fedWaiting_ = true;
      return kDecodeEnd;
    }
    bool ok = FLAC__stream_decoder_process_single(d);
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    if (skipReason_ && delivered_) {
      // The rate or the channels changed mid-stream: what follows cannot be played.
      ended_ = true;
      return EndResult();
    }
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      ended_ = true;
      // A length the last frame could not give is known now that the end is reached.
      if (!format_.length && !fed_) format_.length = decodedEnd_ > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(decodedEnd_);
    } else if (!ok || state > FLAC__STREAM_DECODER_END_OF_STREAM) {
      // The library also answers "true" once it has aborted; that is a failure too.
      SetError(flac_err::kUnknown);
      return kDecodeFailed;
    }
  }
  return kDecodeData;
}

bool WFLACDecoder::DecodeRange(uint32_t from, uint32_t count, uint32_t* dst) {
  FLAC__StreamDecoder* d = decoder_.get();
  frames_.Drop();
  if (!FLAC__stream_decoder_seek_absolute(d, from)) {
    if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(d);
    frames_.Drop();
    return false;
  }
  uint32_t got = 0;
  while (got < count) {
    if (frames_.buffered) {
      got += frames_.Take(dst + got, count - got);
      continue;
    }
    bool ok = FLAC__stream_decoder_process_single(d);
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
    if (!ok || state >= FLAC__STREAM_DECODER_END_OF_STREAM) break;
  }
  frames_.Drop();
  return got == count;
}

int WFLACDecoder::DecodeSamples(DecodeRequest* request) {
  SetError(flac_err::kNone);
  const bool fedRead = fed_ && ReadsFrames(request);
  if (fedRead) {
    fedEnd_ = request->noMoreData != 0;
    fedWaiting_ = false;
    fedConsumed_ = 0;
  }
  const BatchResult b = ServeRequest(
      request, attached_, backward_, ended_, position_, frames_, [this] { return NextFrame(); }, back_, backCursor_,
      kBackwardFrames, [this](uint32_t from, uint32_t count, uint32_t* dst) { return DecodeRange(from, count, dst); });
  if (b.refused || (backward_ && b.decodeFailed)) SetError(flac_err::kUnknown);
  const int code = fedRead ? FinishFed(request, b.code, fedWaiting_, *fed_, fedConsumed_) : b.code;
  // The end's reason belongs to the call that reports the end.
  if (!b.refused && (code == kDecodeData || code == kDecodeNeedInput)) SetError(flac_err::kNone);
  return code;
}

int WFLACDecoder::SeekSample(uint32_t frame) {
  SetError(flac_err::kNone);
  if (fed_) return Refuse(flac_err::kManagedSeek);
  frames_.Drop();
  back_.Drop();
  if (!attached_) return Refuse(flac_err::kUnknown);
  if (frame >= format_.length) return Refuse(flac_err::kSeekBounds);
  FLAC__StreamDecoder* d = decoder_.get();
  // The library delivers the frame holding the target during the seek, trimmed to start
  // there; it lands in the (emptied) frame buffer.
  if (!FLAC__stream_decoder_seek_absolute(d, frame)) {
    frames_.Drop();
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
  if (fed_ && on) return Refuse(flac_err::kManagedReverse);
  bool want = on != 0;
  if (want == backward_) return 1;
  if (!attached_) return Refuse(flac_err::kUnknown);
  backward_ = want;
  back_.Drop();
  frames_.Drop();
  if (backward_) {
    backCursor_ = position_;
  } else {
    // Forward again from where backward playing stopped.
    FLAC__StreamDecoder* d = decoder_.get();
    ended_ = position_ >= format_.length || !FLAC__stream_decoder_seek_absolute(d, position_);
    if (ended_) {
      frames_.Drop();
      if (FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(d);
    }
  }
  return 1;
}

FLAC__StreamDecoderReadStatus WFLACDecoder::ReadFed(FLAC__byte buffer[], size_t* bytes) {
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  const int want = *bytes > INT32_MAX ? INT32_MAX : static_cast<int>(*bytes);
  int removed = 0;
  const int n = fed_->Read(buffer, want, &removed);
  fedConsumed_ += static_cast<uint32_t>(removed);
  *bytes = static_cast<size_t>(n);
  if (n > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  // Empty before the feeder's end: the metadata was not all there at the open, or a
  // frame is larger than the stream said.
  return fedEnd_ ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

uint64_t WFLACDecoder::FedFrameBytes() const {
  // The largest frame STREAMINFO gives, plus an Ogg page's framing around it; without
  // one, a frame of the format's largest block at 32 bits in 8 channels.
  const uint64_t frame = maxFrameBytes_ ? maxFrameBytes_ : uint64_t{65535} * 8 * 4;
  return frame + (ogg_ ? 65536 : 16);
}

}  // namespace lyra
