/*
 * Decodes the AAC or ALAC track of an MP4 file to interleaved 16-bit stereo, AAC through faad2 and
 * ALAC through libavcodec. ReadTable copies the sample table into packets_, after which the
 * demuxer is closed and packets are read from the mapping. PositionAt sets the codec to a packet,
 * and DecodePacket takes nextPacket_ and appends its frames to out_. Raw positions count the
 * track's samples before any trim, so a raw position is position_ plus priming_. Attaching and
 * seeking leave the number of frames to drop in skip_, which DecodeBatch takes off.
 */
#include "av/WMp4Decoder.h"

#include <neaacdec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "av/AvErrorTables.h"
#include "av/Mp4Gapless.h"
#include "decoders/AdtsFrameScan.h"
#include "decoders/BatchOutput.h"

namespace lyra {

namespace {

constexpr const char* kMp4Demuxers[] = {"mov", nullptr};
// The sample table is what we read by; libavformat's own edit-list handling would shift
// and drop its entries, so the trim is applied here from the same boxes.
constexpr const char* kMp4Options = "ignore_editlist=1";
constexpr uint32_t kBatchFrames = 8192;  // output frames per batch, at least one packet
constexpr uint32_t kPad = AV_INPUT_BUFFER_PADDING_SIZE;

}  // namespace

void WMp4Decoder::FaadClose::operator()(void* h) const {
  if (h) NeAACDecClose(static_cast<NeAACDecHandle>(h));
}

WMp4Decoder::WMp4Decoder() : AvBatchDecoder(kMp4Errors, av_err::kNotSupported, av_err::kInitFail, av_err::kMemory) {}

WMp4Decoder::~WMp4Decoder() { DetachSource(); }

int WMp4Decoder::DetachSource() {
  faad_.reset();
  alac_.reset();
  frame_.reset();
  packet_.reset();
  ClearBatch();
  // The entries point into the mapping, so they must not outlive the source.
  packets_.clear();
  config_.clear();
  isAac_ = false;
  frameLength_ = kAacFrameSamples;
  preRoll_ = 1;
  delay_ = 0;
  priming_ = 0;
  length_ = nextPacket_ = outCapacity_ = skip_ = 0;
  return 1;
}

int WMp4Decoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(av_err::kNone);
  if (const uint32_t code = OpenMapped(source, fedLater, kMp4Demuxers, kMp4Options)) return Fail(code);
  if (headerOnly) {
    attached_ = true;
    return 1;
  }
  if (const uint32_t code = ReadTable()) return Fail(code);
  input_.Close();  // the table is ours now; the packets are read from the mapping
  attached_ = true;
  if (!PositionAt(0)) return Fail(av_err::kInitFail);
  // Drops the trimmed lead and the codec's delay: 2112 priming frames with no delay cost two AAC
  // frames of 1024 and 64 samples of the third.
  skip_ = static_cast<uint32_t>(priming_ + delay_);
  return 1;
}

// Opens the codec halfway through, because the output rate, frameLength_ and delay_ it finds are
// needed for the totals and the trim.
uint32_t WMp4Decoder::ReadTable() {
  AVFormatContext* fmt = input_.Format();
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return av_err::kNotValid;
  AVStream* st = fmt->streams[index];
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_id != AV_CODEC_ID_AAC && par->codec_id != AV_CODEC_ID_ALAC) return av_err::kCodec;
  isAac_ = par->codec_id == AV_CODEC_ID_AAC;
  if (par->extradata_size <= 0 || par->sample_rate <= 0 || st->time_base.num <= 0 || st->time_base.den <= 0)
    return av_err::kNotValid;
  try {
    // Copied, because the demuxer's bytes go away when input_ is closed, and PositionAt later
    // opens faad2 again from config_.
    config_.assign(par->extradata, par->extradata + par->extradata_size);
    const int n = avformat_index_get_entries_count(st);
    packets_.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const AVIndexEntry* e = avformat_index_get_entry(st, i);
      if (!e || e->pos < 0 || e->size <= 0 || static_cast<uint64_t>(e->pos) + static_cast<uint64_t>(e->size) > size_)
        return av_err::kNotValid;  // a table that points outside the file
      packets_.push_back(Packet{data_ + e->pos, static_cast<uint32_t>(e->size), e->timestamp});
    }
  } catch (...) {
    return av_err::kMemory;
  }
  if (packets_.empty()) return av_err::kNotValid;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return av_err::kMemory;
  if (!OpenCodec()) return av_err::kInitFail;

  // Output samples per stream tick: the sample table counts at the media's time scale.
  const double rate = format_.sampleRate;
  const double scale = rate * st->time_base.num / st->time_base.den;
  int64_t total = 0;
  uint64_t bytes = 0;
  if (isAac_) {
    total = static_cast<int64_t>(packets_.size()) * frameLength_ - delay_;
  } else {
    const int64_t first = packets_.front().start;
    // ALAC starts become output samples counted from the first packet, and PacketFrames takes a
    // packet's length from the distance to the next start. AAC packets all count frameLength_
    // frames and leave start unused.
    for (Packet& p : packets_) p.start = std::llround(static_cast<double>(p.start - first) * scale);
    const int64_t end = st->duration > 0 ? std::llround(static_cast<double>(st->duration) * scale) : 0;
    total = std::max<int64_t>(end, packets_.back().start);
    // PacketAt does a binary search on the starts and PacketFrames subtracts them, so they must
    // not run backwards; equal ones pass.
    for (size_t k = 1; k < packets_.size(); ++k)
      if (packets_[k].start < packets_[k - 1].start) return av_err::kNotValid;
  }
  for (const Packet& p : packets_) bytes += p.size;
  if (total <= 0) return av_err::kNotValid;
  total_ = total;

  // The edit list first, else iTunSMPB: what lies before and after the sound.
  Mp4Trim trim = ReadEditList(data_, size_, static_cast<uint32_t>(st->id), rate);
  if (!trim.present) {
    const AVDictionaryEntry* smpb = av_dict_get(fmt->metadata, "iTunSMPB", nullptr, 0);
    if (!smpb) smpb = av_dict_get(st->metadata, "iTunSMPB", nullptr, 0);
    if (smpb) trim = ParseItunSmpb(smpb->value);
  }
  priming_ = 0;
  int64_t length = total;
  if (trim.present) {
    // Clamped so that priming_ plus length stays within total: of 104448 samples with 2112
    // priming, at most 102336 remain.
    priming_ = std::clamp<int64_t>(std::llround(trim.priming), 0, total);
    length = std::clamp<int64_t>(std::llround(trim.length), 0, total - priming_);
  }
  length_ = static_cast<uint32_t>(std::min<int64_t>(length, UINT32_MAX));
  if (length_ == 0) return av_err::kNotValid;

  uint32_t largest = frameLength_;
  if (!isAac_)
    for (uint32_t k = 0; k < packets_.size(); ++k) largest = std::max(largest, PacketFrames(k));
  // DecodeBatch adds a packet while fewer than kBatchFrames are held, so it can overshoot by
  // almost one packet. With packets of 2048 the buffer holds 10240 frames.
  outCapacity_ = std::max(kBatchFrames, largest) + largest;
  out_.reset(new (std::nothrow) int16_t[static_cast<size_t>(outCapacity_) * 2]);
  if (!out_) return av_err::kMemory;

  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.length = length_;
  const double seconds = static_cast<double>(total) / rate;
  format_.bitRate = static_cast<uint32_t>(std::min(8.0 * static_cast<double>(bytes) / seconds, 4e9));
  format_.variableBitRate = isAac_ ? 1 : 0;
  const uint32_t channels = static_cast<uint32_t>(par->ch_layout.nb_channels);
  format_.channels = channels ? channels : format_.channels;
  if (isAac_) {
    // The top five bits of the AAC configuration are the object type: a first byte of 0x12 gives
    // 2, which is LC. A non-zero delay_ means SBR was found, so HE is tested first.
    const uint32_t objectType = config_[0] >> 3;
    description_ = delay_ ? "MP4 AAC HE" : objectType == 2 ? "MP4 AAC LC" : "MP4 AAC";
  } else {
    const int bits = alac_->bits_per_raw_sample ? alac_->bits_per_raw_sample : 16;
    description_ = "MP4 ALAC " + std::to_string(bits) + "-bit";
  }
  description_ += format_.channels < 2 ? " MONO" : " STEREO";
  format_.description = description_.c_str();
  return av_err::kNone;
}

// The output settings have to be in place before NeAACDecInit2. downMatrix folds surround sound to
// two channels. An earlier decoder is replaced, and a rate of 0 counts as failure.
bool WMp4Decoder::OpenFaad(unsigned long* rate, unsigned char* channels) {
  faad_.reset(NeAACDecOpen());
  if (!faad_) return false;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(faad_.get());
  if (!config) return false;
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 1;
  if (!NeAACDecSetConfiguration(faad_.get(), config)) return false;
  return NeAACDecInit2(faad_.get(), config_.data(), static_cast<unsigned long>(config_.size()), rate, channels) >= 0 &&
         *rate != 0;
}

bool WMp4Decoder::OpenCodec() {
  if (isAac_) {
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (!OpenFaad(&rate, &channels)) return false;
    format_.sampleRate = static_cast<uint32_t>(rate);
    format_.channels = channels;
    // A trial decode of the first packet tells the frame shape (SBR or not).
    std::vector<uint8_t> first(packets_[0].data, packets_[0].data + packets_[0].size);
    first.resize(first.size() + kPad, 0);
    // Only a decoded frame shows in info.sbr whether and how SBR is applied, which decides frame
    // length, pre-roll and delay. The size passed to the decoder leaves out the zero padding.
    NeAACDecFrameInfo info{};
    NeAACDecDecode(faad_.get(), &info, first.data(), packets_[0].size);
    if (info.error) return false;
    if (info.sbr == SBR_UPSAMPLED || info.sbr == NO_SBR_UPSAMPLED) {
      frameLength_ = kAacUpsampledFrameSamples;
      preRoll_ = info.sbr == SBR_UPSAMPLED ? kAacSbrPreRoll : kAacPreRoll + 1;
      delay_ = info.sbr == SBR_UPSAMPLED ? kAacSbrDelay : 0;
    } else if (info.sbr == SBR_DOWNSAMPLED) {
      frameLength_ = kAacDownsampledFrameSamples, preRoll_ = kAacSbrPreRoll, delay_ = kAacSbrDelay;
    } else {
      frameLength_ = kAacFrameSamples, preRoll_ = kAacPreRoll, delay_ = 0;
    }
    if (info.samplerate) format_.sampleRate = static_cast<uint32_t>(info.samplerate);
    return convert_.Configure(AV_SAMPLE_FMT_S16, 2);
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  if (!codec) return false;
  alac_.reset(avcodec_alloc_context3(codec));
  if (!alac_) return false;
  AVCodecContext* c = alac_.get();
  // Cleared so that the check after opening passes only when the codec has read a rate from the
  // configuration.
  c->sample_rate = 0;
  // The context frees extradata itself, so it needs libavutil's allocator, with zeroed padding
  // behind the data.
  c->extradata = static_cast<uint8_t*>(av_mallocz(config_.size() + kPad));
  if (!c->extradata) return false;
  std::memcpy(c->extradata, config_.data(), config_.size());
  c->extradata_size = static_cast<int>(config_.size());
  c->thread_count = 1;
  if (avcodec_open2(c, codec, nullptr) < 0 || c->sample_rate <= 0) return false;
  format_.sampleRate = static_cast<uint32_t>(c->sample_rate);
  format_.channels = static_cast<uint32_t>(c->ch_layout.nb_channels);
  preRoll_ = 0;  // every ALAC packet stands alone
  return convert_.Configure(c->sample_fmt, format_.channels);
}

// Chooses the next packet and clears the codec's history, but decodes nothing and leaves skip_
// alone; callers run the pre-roll and set skip_.
bool WMp4Decoder::PositionAt(uint32_t k) {
  nextPacket_ = k;
  if (!isAac_) {
    avcodec_flush_buffers(alac_.get());
    return true;
  }
  // From packet 0 on, the codec starts afresh: nothing of an earlier run may overlap it.
  unsigned long rate = 0;
  unsigned char channels = 0;
  if (k == 0 && !OpenFaad(&rate, &channels)) {
    faad_.reset();
    return false;
  }
  // faad2 withholds the output of the first frame it decodes; with its frame counter
  // at 1 it delivers frame 0 too (the ADTS decoder's reading).
  NeAACDecPostSeekReset(static_cast<NeAACDecHandle>(faad_.get()), k == 0 ? 1 : static_cast<long>(k));
  return true;
}

// With ALAC starts 0, 4096 and 8192 and total_ 10000, the packets hold 4096, 4096 and 1808 frames.
uint32_t WMp4Decoder::PacketFrames(uint32_t k) const {
  if (isAac_) return frameLength_;
  const int64_t end = k + 1 < packets_.size() ? packets_[k + 1].start : total_;
  return static_cast<uint32_t>(std::max<int64_t>(0, end - packets_[k].start));
}

// Finds the packet that holds a raw position. AAC output runs delay_ samples late, so the delay is
// added before dividing: with no delay and frames of 1024, position 5000 lies in packet 4. For
// ALAC it is the last packet starting at or before raw.
uint32_t WMp4Decoder::PacketAt(int64_t raw) const {
  if (isAac_) return static_cast<uint32_t>(std::max<int64_t>(0, raw + delay_) / frameLength_);
  auto it = std::upper_bound(packets_.begin(), packets_.end(), raw,
                             [](int64_t v, const Packet& p) { return v < p.start; });
  return it == packets_.begin() ? 0 : static_cast<uint32_t>(it - packets_.begin() - 1);
}

// Decodes packet nextPacket_, which must lie within packets_. With keep false nothing is stored
// and the packet only builds up the codec's history. Otherwise buffered_ grows by exactly
// PacketFrames, even if the codec returns less.
bool WMp4Decoder::DecodePacket(bool keep) {
  const uint32_t k = nextPacket_++;
  const uint32_t want = keep ? PacketFrames(k) : 0;
  if (keep && outCapacity_ - buffered_ < want) return false;
  int16_t* dst = out_.get() + static_cast<size_t>(buffered_) * 2;
  uint32_t got = 0;
  std::vector<uint8_t>& bytes = scratch_;
  try {
    // Copied because in the mapping other file bytes follow the packet where the codecs need zero
    // padding. If memory runs out, the packet is treated like a refused one.
    bytes.assign(packets_[k].data, packets_[k].data + packets_[k].size);
    bytes.resize(bytes.size() + kPad, 0);  // the codecs may read a little ahead
  } catch (...) {
    bytes.clear();
  }
  if (!bytes.empty() && isAac_) {
    NeAACDecFrameInfo info{};
    auto* pcm = static_cast<int16_t*>(
        NeAACDecDecode(static_cast<NeAACDecHandle>(faad_.get()), &info, bytes.data(), packets_[k].size));
    if (keep && pcm && !info.error && info.channels) {
      const uint32_t ch = info.channels;
      // info.samples counts over all channels: 2048 for stereo is 1024 frames. Mono goes to both
      // sides, and channels past the second are left out.
      got = std::min<uint32_t>(want, static_cast<uint32_t>(info.samples / ch));
      for (uint32_t i = 0; i < got; ++i) {
        dst[2 * i] = pcm[static_cast<size_t>(i) * ch];
        dst[2 * i + 1] = pcm[static_cast<size_t>(i) * ch + (ch > 1 ? 1 : 0)];
      }
    }
  } else if (!bytes.empty()) {
    AVPacket* pkt = packet_.get();
    pkt->data = bytes.data();
    pkt->size = static_cast<int>(packets_[k].size);
    if (avcodec_send_packet(alac_.get(), pkt) >= 0) {
      while (avcodec_receive_frame(alac_.get(), frame_.get()) >= 0) {
        uint32_t n = std::min<uint32_t>(want - got, static_cast<uint32_t>(frame_->nb_samples));
        if (keep && n && !convert_.Convert(frame_.get(), 0, n, dst + static_cast<size_t>(got) * 2)) n = 0;
        got += keep ? n : 0;
        av_frame_unref(frame_.get());
      }
    }
    // packet_ only borrows scratch_, so the pointer is taken back before that buffer changes.
    pkt->data = nullptr;
    pkt->size = 0;
  }
  // A packet the codec refused becomes silence, so every position stays exact.
  if (got < want) std::memset(dst + static_cast<size_t>(got) * 2, 0, static_cast<size_t>(want - got) * 4);
  buffered_ += want;
  return true;
}

// preRoll must not exceed first, or the unsigned difference wraps. Returns the number of frames
// kept, 0 when the codec could not be placed.
uint32_t WMp4Decoder::ReadBatch(uint32_t first, uint32_t count, uint32_t preRoll) {
  outRead_ = buffered_ = 0;
  if (!PositionAt(first - preRoll)) return 0;
  for (uint32_t i = 0; i < preRoll; ++i) DecodePacket(false);
  for (uint32_t i = 0; i < count && nextPacket_ < packets_.size(); ++i)
    if (!DecodePacket(true)) break;
  return buffered_;
}

int WMp4Decoder::DecodeBatch() {
  outRead_ = buffered_ = 0;
  while (buffered_ == 0) {
    if (position_ >= length_ || nextPacket_ >= packets_.size()) return kDecodeEnd;
    while (nextPacket_ < packets_.size() && buffered_ < kBatchFrames)
      if (!DecodePacket(true)) break;
    // The start or a seek can leave frames before the target: with skip_ 2112 and 8192 decoded,
    // outRead_ becomes 2112 and 6080 remain.
    if (skip_) {
      const uint32_t n = std::min(skip_, buffered_);
      outRead_ = n;
      buffered_ -= n;
      skip_ -= n;
    }
    // Cuts off the trimmed end: at position 99000 of 100000 only 1000 frames go out.
    buffered_ = std::min(buffered_, length_ - position_);
  }
  return kDecodeData;
}

int WMp4Decoder::DecodeBatchBackward() {
  outRead_ = buffered_ = 0;
  if (position_ == 0) return kDecodeEnd;
  const int64_t rawEnd = static_cast<int64_t>(position_) + priming_;
  const uint32_t fEnd = std::min<uint32_t>(PacketAt(rawEnd - 1) + 1, static_cast<uint32_t>(packets_.size()));
  // Walks back over whole packets: with frames of 1024, priming_ 2112 and no delay, position 20000
  // is raw 22112 in packet 21, so fEnd is 22, f0 becomes 14 and the run starts at 14336 - 2112 =
  // 12224.
  uint32_t f0 = fEnd;
  uint32_t frames = 0;
  while (f0 > 0 && frames + PacketFrames(f0 - 1) <= kBatchFrames) frames += PacketFrames(--f0);
  if (f0 == fEnd) --f0;  // one packet longer than a batch still fits the buffer
  const uint32_t pre = std::min(preRoll_, f0);
  const uint32_t decoded = ReadBatch(f0, fEnd - f0, pre);
  const int64_t start = isAac_ ? static_cast<int64_t>(f0) * frameLength_ - delay_ : packets_[f0].start;
  return KeepBackwardRun(out_.get(), start - priming_, decoded, outRead_, buffered_, position_);
}

int WMp4Decoder::SeekSample(uint32_t n) {
  if (!BeginSeek(n, length_)) return 0;
  position_ = n;
  if (backward_) return 1;  // backward runs place themselves from the position
  const int64_t raw = static_cast<int64_t>(n) + priming_;
  // For n 10000 with priming_ 2112 and no delay, raw 12112 lies in AAC packet 11 of 1024 samples
  // each, which starts at 11264, so skip_ becomes 848. The packets from start up to k are decoded
  // only for their history.
  const uint32_t k = PacketAt(raw);
  const uint32_t start = k >= preRoll_ ? k - preRoll_ : 0;
  if (!PositionAt(start)) return Refuse(av_err::kInitFail);
  for (uint32_t i = start; i < k; ++i) DecodePacket(false);
  const int64_t at = isAac_ ? static_cast<int64_t>(k) * frameLength_ - delay_ : packets_[k].start;
  skip_ = static_cast<uint32_t>(raw - at);
  return 1;
}

uint32_t WMp4Decoder::QueryBitrate(int) { return format_.bitRate; }

// The callback drops a pending skip_, which was counted from where the last attach or seek placed
// the codec.
int WMp4Decoder::SetBackward(int on) {
  return Turn(on, length_, true, [this] { skip_ = 0; });
}

}  // namespace lyra
