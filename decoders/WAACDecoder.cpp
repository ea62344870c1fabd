#include "decoders/WAACDecoder.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "decoders/AdtsFrameScan.h"
#include "decoders/BatchOutput.h"
#include "decoders/DecoderErrorTables.h"
#include "decoders/Id3Trim.h"
#include "decoders/BlockQueue.h"

namespace lyra {

namespace {

constexpr const char* kProfiles[4] = {" MAIN", " LC", " SSR", " LTP"};
constexpr uint32_t kBatchFrames = 10;
// faad2 never delivers more than 2048 samples per channel in one frame; the batch
// buffer keeps that much room beyond ten frames so an unexpectedly long frame still fits.
constexpr uint32_t kMaxFrameSamples = kAacUpsampledFrameSamples;
// The codec reads frames near the data end from a zero-padded copy, so that no read,
// even on a damaged frame, can pass the mapped bytes.
constexpr uint32_t kTailBytes = 16384;
constexpr uint32_t kTailPad = 16384;
// Streams up to this size are scanned whole when attached; of longer ones the first
// kOpenScanBytes give the length estimate, and the rest is scanned kScanStepBytes per
// decoded batch, or at once up to a frame a seek needs.
constexpr uint32_t kFullScanBytes = 4u << 20;
constexpr uint32_t kOpenScanBytes = 1u << 20;
constexpr uint32_t kScanStepBytes = 128u << 10;
// The largest ADTS frame (a 13-bit length), and the window a fed-later source is looked
// at through when it is attached.
constexpr uint32_t kAdtsMaxFrame = 8191;
constexpr uint32_t kFedWindow = 2 * (kAdtsMaxFrame + 1);

}  // namespace

void WAACDecoder::CodecCloser::operator()(void* h) const {
  if (h) NeAACDecClose(static_cast<NeAACDecHandle>(h));
}

WAACDecoder::WAACDecoder()
    : BatchDecoder(kAacErrors, aac_err::kNotSupported, aac_err::kMemory, aac_err::kMemory) {}

WAACDecoder::~WAACDecoder() {
  DetachSource();
  Cleanup();
}

int WAACDecoder::DetachSource() {
  codec_.reset();
  index_.Clear();
  out_.reset();
  tail_.reset();
  source_ = nullptr;
  dataStart_ = dataLast_ = tailStart_ = nullptr;
  nextFrame_ = 0;
  dataSize_ = frames_ = 0;
  scan_ = AdtsScan{};
  lengthExact_ = scanFailed_ = false;
  adtsRate_ = 0;
  frameLength_ = kAacFrameSamples;
  preRoll_ = kAacPreRoll;
  delay_ = 0;
  outCapacity_ = outRead_ = buffered_ = 0;
  skip_ = preRollLeft_ = 0;
  currentBitrate_ = 0;
  averageBitrate_ = 0;
  bytesDecoded_ = framesDecoded_ = 0;
  position_ = 0;
  backward_ = false;
  attached_ = false;
  ended_ = false;
  format_ = StreamFormat{};
  description_.clear();
  fed_ = fedEnd_ = false;
  fedFirst_.reset();
  fedFrame_.reset();
  fedFirstSize_ = fedRateIndex_ = fedConsumed_ = 0;
  return 1;
}

int WAACDecoder::AttachSource(BlockQueue* source, int fedLater, int headerOnly, int) {
  DetachSource();
  SetError(aac_err::kNone);
  if (fedLater) return AttachFed(source);
  const uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  if (!source || !source->PeekFront(&block, &blockSize) || !block || blockSize == 0)
    return Fail(aac_err::kNotValid);
  source_ = source;
  if (headerOnly) {
    attached_ = true;
    return 1;
  }

  const uint8_t* data = block;
  size_t size = static_cast<size_t>(blockSize);
  TrimId3Tags(&data, &size, Id3v2Skip::kInsideData);
  dataStart_ = data;
  dataSize_ = static_cast<uint32_t>(size);
  if (dataSize_ <= 9 || std::memcmp(dataStart_, "ADIF", 4) == 0) return Fail(aac_err::kNotValid);
  dataLast_ = dataStart_ + dataSize_ - 1;

  if (uint32_t code = ScanFrames()) return Fail(code);

  // The codec reads the last frames from a copy with zeros behind it.
  uint32_t tailLen = std::min(dataSize_, kTailBytes);
  tail_.reset(new (std::nothrow) uint8_t[tailLen + kTailPad]());
  if (!tail_) return Fail(aac_err::kMemory);
  tailStart_ = dataLast_ + 1 - tailLen;
  std::memcpy(tail_.get(), tailStart_, tailLen);

  uint32_t code = aac_err::kNone;
  if (!OpenCodec(&code)) return Fail(code);

  // Trial decode of the first frame; the read position stays where it is.
  {
    uint32_t size = 0;
    uint8_t* in = Readable(index_[0], &size);
    size = std::min(size, AdtsFrameLength(index_[0]));
    NeAACDecFrameInfo info{};
    void* pcm = NeAACDecDecode(codec_.get(), &info, in, size);
    if (!pcm || info.error) return Fail(aac_err::kNotValid);
    SetFrameShape(info.sbr);
  }
  return FinishAttach();
}

void WAACDecoder::SetFrameShape(unsigned char sbr) {
  switch (sbr) {
    case SBR_UPSAMPLED:
      frameLength_ = kAacUpsampledFrameSamples, preRoll_ = kAacSbrPreRoll, delay_ = kAacSbrDelay;
      break;
    case SBR_DOWNSAMPLED:
      frameLength_ = kAacDownsampledFrameSamples, preRoll_ = kAacSbrPreRoll, delay_ = kAacSbrDelay;
      break;
    case NO_SBR_UPSAMPLED:
      // Low-rate streams without SBR data are still upsampled by faad2 (two output
      // samples per core sample) through its filter bank, whose history reaches into
      // the frame before the one it works on: two frames refill it.
      frameLength_ = kAacUpsampledFrameSamples, preRoll_ = kAacPreRoll + 1, delay_ = 0;
      break;
    default:
      frameLength_ = kAacFrameSamples, preRoll_ = kAacPreRoll, delay_ = 0;
      break;
  }
}

int WAACDecoder::FinishAttach() {
  outCapacity_ = kBatchFrames * frameLength_ + kMaxFrameSamples;
  out_.reset(new (std::nothrow) int16_t[static_cast<size_t>(outCapacity_) * 2]);
  if (!out_) return Fail(aac_err::kMemory);

  description_ = "AAC ADTS";
  description_ += kProfiles[profile_ & 3];
  description_ += version_ ? " MPEG2" : " MPEG4";
  description_ += format_.channels < 2 ? " MONO" : " STEREO";
  format_.bitsPerSample = 16;
  format_.blockValue = 4;
  format_.variableBitRate = 1;
  UpdateLength();
  format_.description = description_.c_str();

  attached_ = true;
  // Start from a fresh codec state at frame 0 (the trial decode has been through it).
  if (!PositionAt(0, 0)) return Fail(aac_err::kMemory);
  skip_ = delay_;
  position_ = 0;
  return 1;
}

uint32_t WAACDecoder::ScanFrames() {
  scan_.Start(dataStart_, dataSize_, source_);
  const uint32_t first = dataSize_ <= kFullScanBytes ? dataSize_ : kOpenScanBytes;
  if (!scan_.Step(&index_, first)) return aac_err::kMemory;
  // The estimate wants a frame or two; a long stretch of other bytes is passed first.
  while (index_.Count() < 2 && !scan_.Done()) {
    if (!scan_.Step(&index_, kScanStepBytes)) return aac_err::kMemory;
  }
  if (index_.Count() == 0) return aac_err::kNotValid;
  adtsRate_ = kAdtsRates[scan_.RateIndex()];
  version_ = scan_.Version();
  profile_ = scan_.Profile();
  ScanStep(0);
  return aac_err::kNone;
}

bool WAACDecoder::ScanStep(uint32_t bytes) {
  if (bytes && !scan_.Done() && !scan_.Step(&index_, bytes)) {
    // The index emptied itself: nothing more is decoded.
    scanFailed_ = true;
    frames_ = 0;
    return false;
  }
  const uint32_t count = index_.Count();
  if (scan_.Done()) {
    frames_ = count;
    lengthExact_ = true;
  } else {
    // The frames so far, in proportion to the whole data.
    const double share = static_cast<double>(dataSize_) / static_cast<double>(std::max<uint32_t>(1, scan_.Offset()));
    frames_ = static_cast<uint32_t>(std::min<double>(std::max<double>(count, count * share + 0.5), UINT32_MAX));
  }
  uint64_t avgBytes = count ? scan_.FrameBytes() / count : 0;
  format_.bitRate = 8 * static_cast<uint32_t>(static_cast<double>(adtsRate_) / kAacFrameSamples *
                                                  static_cast<double>(avgBytes) + 0.5);
  if (out_) UpdateLength();
  return true;
}

void WAACDecoder::UpdateLength() {
  // With SBR the decoder delay is skipped at the start, so it is not part of the length.
  uint64_t length = static_cast<uint64_t>(frames_) * frameLength_;
  length = length > delay_ ? length - delay_ : 0;
  format_.length = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
}

bool WAACDecoder::FrameReady(uint32_t k) {
  while (index_.Count() <= k && !scan_.Done() && !scanFailed_) {
    if (!ScanStep(kScanStepBytes)) return false;
  }
  return !scanFailed_ && index_.Count() > k;
}

bool WAACDecoder::OpenCodec(uint32_t* code) {
  codec_.reset(NeAACDecOpen());
  if (!codec_) {
    *code = aac_err::kMemory;
    return false;
  }
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(codec_.get());
  if (!config) {
    *code = aac_err::kUnknown;
    return false;
  }
  config->defObjectType = LC;
  config->defSampleRate = 44100;
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 1;
  config->useOldADTSFormat = 0;
  if (!NeAACDecSetConfiguration(codec_.get(), config)) {
    *code = aac_err::kUnknown;
    return false;
  }
  // Initialised on the first indexed frame: faad2 needs its header at the buffer start.
  uint32_t size = fedFirstSize_;
  uint8_t* in = fed_ ? fedFirst_.get() : Readable(index_[0], &size);
  unsigned long rate = 0;
  unsigned char channels = 0;
  long skip = NeAACDecInit(codec_.get(), in, size, &rate, &channels);
  if (skip < 0 || static_cast<unsigned long>(skip) >= size || rate == 0) {
    *code = aac_err::kNotValid;
    return false;
  }
  nextFrame_ = 0;
  format_.sampleRate = static_cast<uint32_t>(rate);
  format_.channels = channels;
  return true;
}

uint8_t* WAACDecoder::Readable(const uint8_t* p, uint32_t* size) {
  *size = static_cast<uint32_t>(dataLast_ - p + 1);
  if (p >= tailStart_) return tail_.get() + (p - tailStart_);
  // faad2 does not write to its input; the mapping itself is read-only.
  return const_cast<uint8_t*>(p);
}

const int16_t* WAACDecoder::DecodeOne(uint32_t* frames, uint32_t* channels,
                                      const uint8_t** channelMap) {
  // Frames are fed one by one from the index: bytes between frames (garbage, cut-off
  // headers) never reach faad2, which clears its overlap state on every refused frame.
  const uint8_t* at = index_[nextFrame_++];
  uint32_t size = 0;
  uint8_t* in = Readable(at, &size);
  size = std::min(size, AdtsFrameLength(at));
  return DecodeOneAt(in, size, frames, channels, channelMap);
}

const int16_t* WAACDecoder::DecodeOneAt(uint8_t* in, uint32_t size, uint32_t* frames, uint32_t* channels,
                                        const uint8_t** channelMap) {
  NeAACDecFrameInfo info{};
  void* pcm = NeAACDecDecode(codec_.get(), &info, in, size);
  if (!pcm || info.error) return nullptr;
  uint32_t used = static_cast<uint32_t>(std::min<unsigned long>(info.bytesconsumed, size));
  if (used == 0) used = size;
  *channels = info.channels;
  *frames = info.channels ? static_cast<uint32_t>(info.samples / info.channels) : 0;
  std::memcpy(lastChannelMap_, info.channel_position, sizeof(lastChannelMap_));
  *channelMap = lastChannelMap_;
  uint64_t rateBits = static_cast<uint64_t>(format_.sampleRate) * 8;
  currentBitrate_ = static_cast<uint32_t>(used * rateBits / frameLength_);
  bytesDecoded_ += used;
  ++framesDecoded_;
  averageBitrate_ = static_cast<uint32_t>(bytesDecoded_ / framesDecoded_ * rateBits / frameLength_);
  return static_cast<const int16_t*>(pcm);
}

uint32_t WAACDecoder::CopyFrame(const int16_t* pcm, uint32_t frames, uint32_t channels,
                                const uint8_t* channelMap) {
  if (!frames || !channels) return 0;
  uint32_t room = outCapacity_ - buffered_;
  uint32_t n = std::min(frames, room);
  int16_t* dst = out_.get() + static_cast<size_t>(buffered_) * 2;
  if (channels == 2) {
    std::memcpy(dst, pcm, static_cast<size_t>(n) * 4);
  } else {
    uint32_t left = 0, right = channels > 1 ? 1 : 0;
    if (channels > 2) {
      // faad2's channel map is trusted when it names every channel; otherwise (it leaves
      // the 7.1 configuration unnamed) the ADTS layouts lead with the centre: C, L, R...
      bool named = true;
      uint32_t l = UINT32_MAX, r = UINT32_MAX;
      for (uint32_t c = 0; c < channels && c < 64; ++c) {
        if (channelMap[c] == UNKNOWN_CHANNEL) named = false;
        if (channelMap[c] == FRONT_CHANNEL_LEFT && l == UINT32_MAX) l = c;
        if (channelMap[c] == FRONT_CHANNEL_RIGHT && r == UINT32_MAX) r = c;
      }
      if (named && l != UINT32_MAX && r != UINT32_MAX) {
        left = l, right = r;
      } else {
        left = 1, right = 2;
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      dst[2 * i] = pcm[static_cast<size_t>(i) * channels + left];
      dst[2 * i + 1] = pcm[static_cast<size_t>(i) * channels + right];
    }
  }
  return n;
}

bool WAACDecoder::PositionAt(uint32_t startFrame, uint32_t preRoll) {
  // From frame 0 on, the codec starts afresh: nothing of an earlier run may overlap it.
  if (startFrame == 0 || !codec_) {
    uint32_t code = 0;
    if (!OpenCodec(&code)) {
      codec_.reset();
      return false;
    }
  }
  nextFrame_ = startFrame;
  // faad2 withholds the output of the first frame it decodes; with its frame counter
  // at 1 it delivers frame 0 too, so the output holds frames x frame length samples.
  NeAACDecPostSeekReset(codec_.get(), startFrame == 0 ? 1 : static_cast<long>(startFrame));
  preRollLeft_ = preRoll;
  return true;
}

void WAACDecoder::DropSkipped() {
  if (skip_ < buffered_) {
    outRead_ = skip_;
    buffered_ -= skip_;
    skip_ = 0;
  } else {
    skip_ -= buffered_;
    buffered_ = 0;
  }
}

int WAACDecoder::DecodeBatch() {
  outRead_ = 0;
  buffered_ = 0;
  // The scan of a long stream moves on a step per batch, well ahead of the decoding.
  if (scanFailed_ || (!scan_.Done() && !ScanStep(kScanStepBytes))) return kDecodeFailed;
  uint32_t frames = 0, channels = 0;
  const uint8_t* map = nullptr;
  while (preRollLeft_ > 0) {
    if (!FrameReady(nextFrame_)) return kDecodeEnd;
    DecodeOne(&frames, &channels, &map);
    --preRollLeft_;
  }
  for (uint32_t i = 0; i < kBatchFrames; ++i) {
    if (!FrameReady(nextFrame_) || outCapacity_ - buffered_ < kMaxFrameSamples) break;
    // A refused frame is passed over; the next one decodes as usual.
    if (const int16_t* pcm = DecodeOne(&frames, &channels, &map))
      buffered_ += CopyFrame(pcm, frames, channels, map);
  }
  if (scanFailed_) return kDecodeFailed;
  if (buffered_ == 0 && !FrameReady(nextFrame_)) return kDecodeEnd;
  DropSkipped();
  return kDecodeData;
}

// The bytes given at the open must hold the first whole frame (after an ID3v2 tag, if
// any): it sets the format and initialises the codec. The length stays unknown (0).
int WAACDecoder::AttachFed(BlockQueue* source) {
  if (!source) return Fail(aac_err::kNotValid);
  fedFirst_.reset(new (std::nothrow) uint8_t[kAdtsMaxFrame + kTailPad]());
  fedFrame_.reset(new (std::nothrow) uint8_t[kAdtsMaxFrame + kTailPad]());
  std::unique_ptr<uint8_t[]> win(new (std::nothrow) uint8_t[kFedWindow]);
  if (!fedFirst_ || !fedFrame_ || !win) return Fail(aac_err::kMemory);
  uint32_t n = source->Peek(win.get(), kFedWindow);
  if (!SkipQueuedId3v2(source, win.get(), kFedWindow, &n)) return Fail(aac_err::kNotValid);
  uint32_t at = 0, len = 0;
  for (; at + kAdtsHeaderBytes <= n; ++at) {
    const uint8_t* h = win.get() + at;
    len = AdtsFrameLength(h);
    if (IsAdtsSync(h) && AdtsRateIndex(h) < kAdtsRateCount && len >= kAdtsHeaderBytes && at + len <= n) break;
  }
  if (at + kAdtsHeaderBytes > n) return Fail(aac_err::kNotValid);
  if (at && !source->Skip(at)) return Fail(aac_err::kNotValid);
  const uint8_t* h = win.get() + at;
  std::memcpy(fedFirst_.get(), h, len);
  fedFirstSize_ = len;
  fedRateIndex_ = AdtsRateIndex(h);
  adtsRate_ = kAdtsRates[fedRateIndex_];
  version_ = AdtsVersion(h);
  profile_ = AdtsProfile(h);
  source_ = source;
  fed_ = true;
  uint32_t code = aac_err::kNone;
  if (!OpenCodec(&code)) return Fail(code);
  {
    NeAACDecFrameInfo info{};
    void* pcm = NeAACDecDecode(codec_.get(), &info, fedFirst_.get(), len);
    if (!pcm || info.error) return Fail(aac_err::kNotValid);
    SetFrameShape(info.sbr);
  }
  format_.bitRate = 8 * static_cast<uint32_t>(static_cast<double>(adtsRate_) / kAacFrameSamples * len + 0.5);
  return FinishAttach();
}

int WAACDecoder::DecodeBatchFed() {
  outRead_ = 0;
  buffered_ = 0;
  bool waiting = false;
  uint32_t decoded = 0, frames = 0, channels = 0;
  const uint8_t* map = nullptr;
  uint8_t head[kAdtsHeaderBytes];
  while (decoded < kBatchFrames && outCapacity_ - buffered_ >= kMaxFrameSamples) {
    if (source_->Peek(head, kAdtsHeaderBytes) < kAdtsHeaderBytes) {
      waiting = !fedEnd_;
      break;
    }
    const uint32_t len = AdtsFrameLength(head);
    const int before = source_->BlockCount();
    if (IsAdtsSync(head) && AdtsRateIndex(head) == fedRateIndex_ && len >= kAdtsHeaderBytes) {
      if (source_->TotalBytes() < len) {
        waiting = !fedEnd_;  // a last frame cut short is dropped, as in a file
        break;
      }
      int removed = 0;
      source_->Read(fedFrame_.get(), static_cast<int>(len), &removed);
      std::memset(fedFrame_.get() + len, 0, kTailPad);
      fedConsumed_ += static_cast<uint32_t>(removed);
      ++decoded;
      // A refused frame is passed over; the next one decodes as usual.
      if (const int16_t* pcm = DecodeOneAt(fedFrame_.get(), len, &frames, &channels, &map))
        buffered_ += CopyFrame(pcm, frames, channels, map);
      continue;
    }
    source_->Skip(1u);  // no frame here: passed over a byte at a time, as in a file
    fedConsumed_ += static_cast<uint32_t>(before - source_->BlockCount());
  }
  if (decoded == 0) return waiting ? kDecodeNeedInput : kDecodeEnd;
  DropSkipped();
  return kDecodeData;
}

int WAACDecoder::DecodeBatchBackward() {
  outRead_ = 0;
  buffered_ = 0;
  if (position_ == 0 || frames_ == 0) return kDecodeEnd;
  const uint64_t p = position_;
  const uint64_t len = frameLength_;
  uint32_t fEnd = static_cast<uint32_t>(std::min<uint64_t>(frames_, (p + delay_ + len - 1) / len));
  uint32_t f0 = fEnd > kBatchFrames ? fEnd - kBatchFrames : 0;
  uint32_t pre = std::min(preRoll_, f0);
  if (!PositionAt(f0 - pre, pre)) return kDecodeFailed;
  uint32_t frames = 0, channels = 0;
  const uint8_t* map = nullptr;
  while (preRollLeft_ > 0) {
    if (nextFrame_ >= frames_) break;
    DecodeOne(&frames, &channels, &map);
    --preRollLeft_;
  }
  preRollLeft_ = 0;
  for (uint32_t f = f0; f < fEnd; ++f) {
    const int16_t* pcm = nextFrame_ >= frames_ ? nullptr : DecodeOne(&frames, &channels, &map);
    uint32_t got = 0;
    if (pcm) got = std::min(CopyFrame(pcm, frames, channels, map), frameLength_);
    // A lost frame becomes silence here, so the positions of the run stay exact.
    if (got < frameLength_) {
      uint32_t fill = std::min(frameLength_ - got, outCapacity_ - buffered_ - got);
      std::memset(out_.get() + static_cast<size_t>(buffered_ + got) * 2, 0, static_cast<size_t>(fill) * 4);
      got += fill;
    }
    buffered_ += got;
  }
  // Buffer offset 0 is stream position f0 x frame length - delay.
  return KeepBackwardRun(out_.get(), static_cast<int64_t>(f0) * frameLength_ - delay_, buffered_, outRead_,
                         buffered_, position_);
}

int WAACDecoder::SeekSample(uint32_t n) {
  SetError(aac_err::kNone);
  if (fed_) return Refuse(aac_err::kManagedSeek);
  buffered_ = outRead_ = 0;
  currentBitrate_ = 0;
  averageBitrate_ = 0;
  bytesDecoded_ = framesDecoded_ = 0;
  // Beyond an estimated length the scan runs to the end to tell.
  if (attached_ && out_ && n >= format_.length && !lengthExact_) FrameReady(UINT32_MAX - 1);
  if (!attached_ || !out_ || n >= format_.length) return Refuse(scanFailed_ ? aac_err::kMemory : aac_err::kSeekBounds);
  ended_ = false;
  if (backward_) {
    // Backward runs position themselves from the stream position.
    skip_ = 0;
    preRollLeft_ = 0;
    position_ = n;
    return 1;
  }
  uint32_t k = n / frameLength_;
  if (!FrameReady(k)) {
    // The scan reached the end before frame k: the length is exact now, and n lies
    // beyond it (or memory ran out).
    SetError(scanFailed_ ? aac_err::kMemory : aac_err::kSeekBounds);
    return 0;
  }
  if (n >= format_.length) return Refuse(aac_err::kSeekBounds);
  uint32_t pre = k >= preRoll_ ? preRoll_ : 0;
  uint32_t start = k >= preRoll_ ? k - preRoll_ : 0;
  if (index_[start] > dataLast_) return Refuse(aac_err::kSeekBounds);
  if (!PositionAt(start, pre)) return Refuse(aac_err::kMemory);
  skip_ = static_cast<uint32_t>(delay_ + n - static_cast<uint64_t>(start + pre) * frameLength_);
  position_ = n;
  return 1;
}

uint32_t WAACDecoder::QueryBitrate(int average) {
  if (average) {
    uint32_t avg = averageBitrate_;
    return avg ? avg : format_.bitRate;
  }
  return currentBitrate_;
}

int WAACDecoder::SetBackward(int on) {
  SetError(aac_err::kNone);
  if (fed_ && on) return Refuse(aac_err::kManagedReverse);
  if (!attached_ || !out_) return 1;
  bool want = on != 0;
  if (want == backward_) return 1;
  if (want && !FrameReady(UINT32_MAX - 1) && scanFailed_) {
    // Walking backward needs the frame count: the scan runs to the end first.
    SetError(aac_err::kMemory);
    return 0;
  }
  backward_ = want;
  buffered_ = outRead_ = 0;
  ended_ = false;
  skip_ = 0;
  preRollLeft_ = 0;
  if (backward_) return 1;
  return ResumeForward(position_, format_.length, ended_, [this](uint32_t n) { return SeekSample(n); });
}

}  // namespace lyra
