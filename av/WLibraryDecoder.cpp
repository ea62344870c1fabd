/*
 * Turns the containers listed below into batches of interleaved 16-bit stereo. AttachSource opens
 * the container and has OpenStream choose the stream, open the codec and settle rate, length and
 * description. After that Pull brings in one decoded frame at a time, Emit copies part of it out,
 * and Consume moves the cursor made of frameOffset_, frameLeft_ and decodePos_. High input rates
 * pass through the decimator, and positions and lengths then count decimated output frames.
 * PlaceAt moves the cursor for seeks and backward batches, so codec, decimator and cursor have to
 * be reset together.
 */
#include "av/WLibraryDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av/AvErrorTables.h"
#include "av/Decimator.h"
#include "decoders/BatchOutput.h"

namespace lyra {

namespace {

struct Container {
  const char* demuxer;
  const char* name;
  bool exact;  // counts its samples and stamps every packet with its first one
};
constexpr Container kContainers[] = {
    {"wv", "WavPack", true},   {"aiff", "AIFF", true},    {"caf", "CAF", true},   {"ape", "APE", true},
    {"tta", "TTA", true},      {"dsf", "DSF", true},      {"iff", "DFF", true},   {"asf", "WMA", false},
    {"mpc", "Musepack", false}, {"mpc8", "Musepack", false},
};
constexpr const char* kDemuxers[] = {"wv", "aiff", "caf", "ape", "tta", "dsf", "iff", "asf", "mpc", "mpc8", nullptr};
constexpr uint32_t kBatchFrames = 8192;
// Must not exceed kBatchFrames: DecodeBatchBackward fills out_ with up to this many frames and
// does not check outCapacity_.
constexpr uint32_t kBackwardStep = 8192;
constexpr int kMaxRate = 192000;
// DSD's PCM form is brought down by a power of two to at most this rate.
constexpr int kDecimatedMaxRate = 96000;
// Output frames decoded ahead of a seek target when decimating: the decimator's half length
// and libavcodec's DSD filter history (16 bytes) settle within them.
constexpr uint32_t kDecimationPreRoll = 2 * Decimator::kHalfOutputs + 8;

}  // namespace

WLibraryDecoder::WLibraryDecoder()
    : AvBatchDecoder(kGeneralErrors, av_err::kNotSupported, av_err::kInitFail, av_err::kMemory) {}

WLibraryDecoder::~WLibraryDecoder() { DetachSource(); }

int WLibraryDecoder::DetachSource() {
  codec_.reset();
  frame_.reset();
  packet_.reset();
  ClearBatch();
  stream_ = nullptr;
  streamIndex_ = -1;
  converterSet_ = exact_ = lengthExact_ = drained_ = end_ = failed_ = flushed_ = false;
  // OpenStream sets decim_ only for rates above kMaxRate, so a value left from an earlier source
  // would decimate the next one.
  decim_ = 1;
  decimated_.clear();
  frameOffset_ = frameLeft_ = 0;
  decodePos_ = 0;
  outCapacity_ = 0;
  return 1;
}

int WLibraryDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(av_err::kNone);
  if (const uint32_t code = OpenMapped(source, fedLater, kDemuxers, nullptr)) return Fail(code);
  if (headerOnly) {
    attached_ = true;
    return 1;
  }
  if (const uint32_t code = OpenStream()) return Fail(code);
  attached_ = true;
  return 1;
}

// Opens the codec before working out the length, because the length is counted at the codec's rate
// divided by decim_. Any code but kNone goes to Fail in AttachSource.
uint32_t WLibraryDecoder::OpenStream() {
  AVFormatContext* fmt = input_.Format();
  const Container* container = nullptr;
  for (const Container& c : kContainers)
    if (std::strcmp(input_.DemuxerName(), c.demuxer) == 0) container = &c;
  if (!container) return av_err::kNotValid;
  streamIndex_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (streamIndex_ < 0) return av_err::kNotValid;
  stream_ = fmt->streams[streamIndex_];
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (static_cast<int>(i) != streamIndex_) fmt->streams[i]->discard = AVDISCARD_ALL;
  const AVCodecParameters* par = stream_->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return av_err::kCodec;
  codec_.reset(avcodec_alloc_context3(codec));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!codec_ || !frame_ || !packet_) return av_err::kMemory;
  if (avcodec_parameters_to_context(codec_.get(), par) < 0) return av_err::kMemory;
  codec_->thread_count = 1;
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return av_err::kInitFail;
  const int rate = codec_->sample_rate;
  const int channels = codec_->ch_layout.nb_channels;
  if (rate <= 0 || channels <= 0 || channels > 255) return av_err::kNotValid;
  if (rate > kMaxRate) {
    // Doubles until the output rate fits: 352800 gives 176400 at 2 and 88200 at 4, so decim_ ends
    // as 4. A remainder is refused, since the output rate has to be a whole number.
    decim_ = 1;
    while (rate / static_cast<int>(decim_) > kDecimatedMaxRate) decim_ *= 2;
    if (rate % static_cast<int>(decim_) != 0 || !decimator_.Configure(decim_)) return av_err::kRate;
  }
  if (stream_->time_base.num <= 0 || stream_->time_base.den <= 0) return av_err::kNotValid;

  // The length: the container's count where it keeps one, else its duration as an estimate.
  // A container without a count of its own gets libavformat's estimate (from the first
  // packets and the size), which the decode then makes exact.
  exact_ = container->exact;
  lengthExact_ = exact_ && stream_->duration > 0;
  if (stream_->duration <= 0 && fmt->duration <= 0) avformat_find_stream_info(fmt, nullptr);
  const double perTick = static_cast<double>(rate) * stream_->time_base.num / stream_->time_base.den;
  double length = 0;
  if (stream_->duration > 0) length = static_cast<double>(stream_->duration) * perTick;
  else if (fmt->duration > 0) length = static_cast<double>(fmt->duration) * rate / AV_TIME_BASE;
  if (length < 1) return av_err::kNoLength;
  // DSF's demuxer counts whole blocks, padding included; its header has the count.
  if (std::strcmp(container->demuxer, "dsf") == 0) {
    const uint8_t* h = nullptr;
    uint32_t size = 0;
    if (source_->PeekFront(&h, &size) && size >= 72 && std::memcmp(h + 28, "fmt ", 4) == 0) {
      // Bytes 64 to 71 hold a little-endian count of one-bit samples, read from the highest byte
      // down. Eight of them make one codec sample, so 2822400 become 352800. The count can only
      // shorten the length; zero or a larger value changes nothing.
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = bits << 8 | h[64 + i];
      if (bits / 8 > 0 && static_cast<double>(bits / 8) < length) length = static_cast<double>(bits / 8);
    }
  }
  // From here on the length is in output frames: 352800 codec samples at decim_ 4 become 88200,
  // and a partial last frame is dropped.
  length = std::floor(length / decim_);
  if (length < 1) return av_err::kNoLength;
  format_.length = static_cast<uint32_t>(std::min(std::llround(length), static_cast<long long>(UINT32_MAX)));

  outCapacity_ = kBatchFrames;
  out_.reset(new (std::nothrow) int16_t[static_cast<size_t>(outCapacity_) * 2]);
  if (!out_) return av_err::kMemory;
  format_.sampleRate = static_cast<uint32_t>(rate) / decim_;
  format_.channels = static_cast<uint32_t>(channels);
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  const int64_t bitRate = par->bit_rate > 0 ? par->bit_rate : fmt->bit_rate;
  format_.bitRate = static_cast<uint32_t>(std::clamp<int64_t>(bitRate, 0, UINT32_MAX));
  format_.variableBitRate = container->exact ? 0 : 1;
  const int bits = par->bits_per_raw_sample ? par->bits_per_raw_sample : par->bits_per_coded_sample;
  // "AIFF PCM_S16BE 16-bit STEREO", "WavPack 24-bit STEREO", "WMA WMAV2 STEREO".
  std::string codecName = codec->name;
  for (char& c : codecName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string containerName = container->name;
  for (char& c : containerName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  description_ = container->name;
  if (codecName != containerName) description_ += ' ' + codecName;
  if (decim_ > 1) {
    // A codec sample stands for eight one-bit samples, and the figure is a multiple of 44100:
    // 352800 * 8 / 44100 = 64 gives DSD64.
    description_ = std::string(container->name) + " DSD" + std::to_string(static_cast<int64_t>(rate) * 8 / 44100);
  } else if (bits > 0 && container->exact) {
    description_ += ' ' + std::to_string(bits) + "-bit";
  }
  description_ += channels == 1 ? " MONO" : channels == 2 ? " STEREO" : " " + std::to_string(channels) + " CHANNELS";
  // Points into description_, so that string must not change while format_ is in use.
  format_.description = description_.c_str();
  return av_err::kNone;
}

int64_t WLibraryDecoder::FrameStart() const {
  const int64_t input = FrameStartInput();
  return input < 0 ? -1 : input / decim_;
}

// The start time is taken off so that the first sample is 0, then ticks become codec samples: 500
// ticks of 1/1000 at 44100 Hz are 22050.
int64_t WLibraryDecoder::FrameStartInput() const {
  const int64_t ts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
  if (ts == AV_NOPTS_VALUE) return -1;
  const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  return av_rescale_q(ts - start, stream_->time_base, AVRational{1, codec_->sample_rate});
}

// Sets up the converter from a decoded frame, which shows the real sample format, and again when
// the channel count changes. Leaving frameLeft_ at 0 is fine: Pull then fetches the next frame.
bool WLibraryDecoder::TakeFrame() {
  const int ch = frame_->ch_layout.nb_channels;
  if (!converterSet_ || ch != static_cast<int>(format_.channels)) {
    if (!convert_.Configure(frame_->format, static_cast<uint32_t>(ch))) {
      failed_ = true;
      return false;
    }
    format_.channels = static_cast<uint32_t>(ch);
    converterSet_ = true;
  }
  frameOffset_ = 0;
  if (decim_ > 1) {
    decimated_.clear();
    if (!convert_.ConvertFloat(frame_.get(), floats_) ||
        !decimator_.Push(floats_.data(), static_cast<uint32_t>(floats_.size() / 2), decimated_)) {
      failed_ = true;
      return false;
    }
    frameLeft_ = static_cast<uint32_t>(decimated_.size() / 2);
    return true;
  }
  frameLeft_ = frame_->nb_samples > 0 ? static_cast<uint32_t>(frame_->nb_samples) : 0;
  return true;
}

// Feeds silence worth kHalfOutputs output frames, so that the decimator gives up the outputs still
// waiting for later input. flushed_ is set first, so a run does this once.
bool WLibraryDecoder::FlushDecimator() {
  flushed_ = true;
  decimated_.clear();
  frameOffset_ = 0;
  try {
    floats_.assign(2 * static_cast<size_t>(Decimator::kHalfOutputs) * decim_, 0.0f);
  } catch (...) {
    failed_ = true;
    return false;
  }
  if (!decimator_.Push(floats_.data(), Decimator::kHalfOutputs * decim_, decimated_)) {
    failed_ = true;
    return false;
  }
  frameLeft_ = static_cast<uint32_t>(decimated_.size() / 2);
  return true;
}

// Does not move the cursor; callers follow up with Consume. Decimated data is already 16-bit
// stereo, 4 bytes a frame, while a plain frame is converted here.
bool WLibraryDecoder::Emit(uint32_t take, int16_t* out) {
  if (decim_ > 1) {
    std::memcpy(out, decimated_.data() + 2 * static_cast<size_t>(frameOffset_), static_cast<size_t>(take) * 4);
    return true;
  }
  return convert_.Convert(frame_.get(), frameOffset_, take, out);
}

bool WLibraryDecoder::ReopenCodec() {
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  codec_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream_->codecpar) < 0) return false;
  codec_->thread_count = 1;
  return avcodec_open2(codec_.get(), codec, nullptr) >= 0;
}

// A new run from a packet start: libavcodec's DSD decoders keep their filter history
// through a flush, so they are opened afresh, as at the start.
bool WLibraryDecoder::ResetCodec() {
  // Empties the frame window, so the next Pull decodes anew, and clears drained_ so that packets
  // are read again after an earlier end.
  drained_ = end_ = flushed_ = false;
  frameLeft_ = frameOffset_ = 0;
  if (decim_ == 1) {
    avcodec_flush_buffers(codec_.get());
    return true;
  }
  decimator_.Reset();
  if (ReopenCodec()) return true;
  failed_ = true;
  return false;
}

// Asks the codec for a frame first and reads a packet only when it answers EAGAIN. When the
// demuxer runs out, a null packet starts the drain; after the codec's EOF the decimator's tail
// comes as one last window, and the next EOF sets end_. Frames that yield no samples just send the
// loop round again.
bool WLibraryDecoder::Pull() {
  while (frameLeft_ == 0) {
    if (end_ || failed_) return false;
    av_frame_unref(frame_.get());
    const int got = avcodec_receive_frame(codec_.get(), frame_.get());
    if (got >= 0) {
      if (!TakeFrame()) return false;
      continue;
    }
    // After the drain the codec ends with EOF; anything else then ends it too.
    if (got == AVERROR_EOF || drained_) {
      if (decim_ > 1 && !flushed_ && !failed_) {
        if (!FlushDecimator()) return false;
        continue;
      }
      end_ = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) continue;  // a damaged frame is passed over
    if (av_read_frame(input_.Format(), packet_.get()) < 0) {
      avcodec_send_packet(codec_.get(), nullptr);  // the codec hands out what it holds, then ends
      drained_ = true;
      continue;
    }
    if (packet_->stream_index == streamIndex_) avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
  return true;
}

// Moves offset, remainder and stream position together. n must not exceed frameLeft_, which is
// unsigned and would wrap.
void WLibraryDecoder::Consume(uint32_t n) {
  frameOffset_ += n;
  frameLeft_ -= n;
  decodePos_ += n;
}

bool WLibraryDecoder::Restart() {
  if (avformat_seek_file(input_.Format(), streamIndex_, INT64_MIN, 0, 0, 0) < 0 &&
      av_seek_frame(input_.Format(), streamIndex_, 0, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  decodePos_ = 0;
  return ResetCodec();
}

// Seeks by time stamp in an exact container, goes on decoding when n lies ahead, or starts over;
// then drops frames up to n. On success the current frame holds sample n at frameOffset_.
bool WLibraryDecoder::PlaceAt(uint32_t n) {
  failed_ = false;
  bool placed = false;
  const uint32_t preRoll = decim_ > 1 ? kDecimationPreRoll : 0;
  if (exact_ && n > preRoll) {
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    // The seek target in codec samples: with 900 output frames left after taking off the pre-roll
    // and decim_ 4, it is sample 3600. The backward flag asks for a packet at or before it.
    const int64_t input = static_cast<int64_t>(n - preRoll) * decim_;
    const int64_t ts = start + av_rescale_q(input, AVRational{1, codec_->sample_rate}, stream_->time_base);
    if (av_seek_frame(input_.Format(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0 && ResetCodec()) {
      if (Pull()) {
        // The seek may land well before the target, so the first frame's own stamp sets
        // decodePos_. A landing without a stamp, or too late for the pre-roll, is given up for
        // Restart.
        const int64_t at = FrameStart();
        // A decimated run must start on an output sample.
        const bool aligned = decim_ == 1 || FrameStartInput() % decim_ == 0;
        if (at >= 0 && aligned && at + preRoll <= n) {
          decodePos_ = static_cast<uint64_t>(at);
          placed = true;
        }
      }
    }
  } else if (n >= decodePos_ && !end_ && !failed_) {
    placed = true;  // ahead of the decode: it goes on from where it is
  }
  if (!placed && !Restart()) return false;
  // With decodePos_ 4096, 4096 frames left and n 10000, the frame ends at 8192 and is dropped; the
  // next one ends at 12288, and 1808 of it are consumed below. Equality goes on too, since sample
  // n is then in the next frame.
  while (decodePos_ + frameLeft_ <= n) {
    Consume(frameLeft_);
    if (!Pull()) {
      ReachedEnd();
      return false;
    }
  }
  Consume(static_cast<uint32_t>(n - decodePos_));
  return true;
}

// Turns the place where the decode ended into the length. A failed decode returns at once, since
// its place says nothing about where the stream ends.
void WLibraryDecoder::ReachedEnd() {
  if (failed_) return;
  // The count is known now; an exact container's count is trusted unless the stream
  // ended short of it.
  if (!lengthExact_ || decodePos_ < format_.length)
    format_.length = static_cast<uint32_t>(std::min<uint64_t>(decodePos_, UINT32_MAX));
  lengthExact_ = true;
}

int WLibraryDecoder::DecodeBatch() {
  outRead_ = buffered_ = 0;
  while (buffered_ < outCapacity_) {
    if (lengthExact_ && decodePos_ >= format_.length) break;
    if (!Pull()) {
      if (end_) ReachedEnd();
      break;
    }
    uint32_t take = std::min(frameLeft_, outCapacity_ - buffered_);
    // Cuts at the counted end, which leaves out padding: at 98304 of 100000 a frame of 4096 gives
    // 1696.
    if (lengthExact_) take = static_cast<uint32_t>(std::min<uint64_t>(take, format_.length - decodePos_));
    if (!Emit(take, out_.get() + static_cast<size_t>(buffered_) * 2)) {
      failed_ = true;
      break;
    }
    buffered_ += take;
    Consume(take);
  }
  // An estimate the decode has passed grows with it.
  if (!lengthExact_ && decodePos_ > format_.length) format_.length = static_cast<uint32_t>(decodePos_);
  // Samples gathered before an error still go out; the error is reported once a batch stays empty.
  if (buffered_ == 0) return failed_ ? kDecodeFailed : kDecodeEnd;
  return kDecodeData;
}

// Decodes the stretch that ends at position_ in forward order and hands it to KeepBackwardRun.
// Position 20000 covers 11808 to 20000; position 5000 covers 0 to 5000.
int WLibraryDecoder::DecodeBatchBackward() {
  outRead_ = buffered_ = 0;
  if (position_ == 0) return kDecodeEnd;
  const uint32_t from = position_ > kBackwardStep ? position_ - kBackwardStep : 0;
  if (!PlaceAt(from)) return kDecodeFailed;
  const uint32_t want = position_ - from;
  while (buffered_ < want && Pull()) {
    const uint32_t take = std::min(frameLeft_, want - buffered_);
    if (!Emit(take, out_.get() + static_cast<size_t>(buffered_) * 2))
      return kDecodeFailed;
    buffered_ += take;
    Consume(take);
  }
  return KeepBackwardRun(out_.get(), from, buffered_, outRead_, buffered_, position_);
}

int WLibraryDecoder::SeekSample(uint32_t n) {
  if (!BeginSeek(n, format_.length)) return 0;
  // Noting the position is enough here, as DecodeBatchBackward places the decode itself. Going
  // forward, the decode moves at once and position_ changes only if that worked.
  if (backward_) {
    position_ = n;
    return 1;
  }
  if (!PlaceAt(n)) {
    // The stream ended first: the length is exact now and n lies beyond it.
    return Refuse(failed_ ? av_err::kMemory : av_err::kSeekBounds);
  }
  position_ = n;
  return 1;
}

uint32_t WLibraryDecoder::QueryBitrate(int) { return format_.bitRate; }

int WLibraryDecoder::SetBackward(int on) {
  // Without sample stamps each backward step would decode from the start.
  return Turn(on, format_.length, exact_, [] {});
}

}  // namespace lyra
