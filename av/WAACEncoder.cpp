/*
 * Encodes 16-bit stereo to AAC and writes it as a plain ADTS stream, each packet behind its own
 * 7-byte header. Encode collects samples in pending_ until a codec frame is full, SendFrame
 * converts and submits it, and ReceivePackets writes whatever the codec has ready. Open must
 * succeed first, and Finish must come last, because it sends the short remainder and drains the
 * codec.
 */
#include "av/WAACEncoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace lyra {

namespace {

constexpr int64_t kBitRate = 128000;
// ADTS sampling-frequency indexes.
constexpr int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kAdtsMaxFrame = 8191;  // 13 bits of frame length, header included

}  // namespace

WAACEncoder::~WAACEncoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
}

int WAACEncoder::Open(const std::string& path, uint32_t sampleRate) {
  rateIndex_ = -1;
  // The position in the table is the index each ADTS header carries: 44100 gives 4. A rate outside
  // the table cannot be written.
  for (int i = 0; i < static_cast<int>(sizeof kAdtsRates / sizeof kAdtsRates[0]); ++i)
    if (static_cast<uint32_t>(kAdtsRates[i]) == sampleRate) rateIndex_ = i;
  if (rateIndex_ < 0) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  av_log_set_level(AV_LOG_QUIET);  // failures come back as results and our own texts
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  codec_ = aac ? avcodec_alloc_context3(aac) : nullptr;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!codec_ || !frame_ || !packet_) {
    Fail(aac ? kEncErrMemory : kEncErrCodecInit);
    return kEncoderCodecFailed;
  }
  codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec_->sample_rate = static_cast<int>(sampleRate);
  codec_->bit_rate = kBitRate;
  codec_->profile = FF_PROFILE_AAC_LOW;
  // One tick per sample, so pts_ can simply count the frames sent.
  codec_->time_base = AVRational{1, static_cast<int>(sampleRate)};
  codec_->thread_count = 1;  // the same input makes the same file
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (av_channel_layout_copy(&codec_->ch_layout, &stereo) < 0 || avcodec_open2(codec_, aac, nullptr) < 0) {
    Fail(kEncErrCodecInit);
    return kEncoderCodecFailed;
  }
  frameSize_ = codec_->frame_size > 0 ? static_cast<uint32_t>(codec_->frame_size) : 1024;
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = static_cast<int>(frameSize_);
  frame_->sample_rate = codec_->sample_rate;
  if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
    Fail(kEncErrMemory);
    return kEncoderCodecFailed;
  }
  try {
    pending_.resize(size_t{frameSize_} * 2);
  } catch (...) {
    Fail(kEncErrMemory);
    return kEncoderCodecFailed;
  }
  // Created last, so a codec that cannot be set up leaves no file behind.
  if (!CreateFile(path)) return kEncoderFileFailed;
  return kEncoderOpened;
}

bool WAACEncoder::WritePacket(const uint8_t* data, int size) {
  const int length = size + 7;
  // The length field counts the header, so the largest packet that fits is 8191 - 7 = 8184 bytes.
  if (size <= 0 || length > kAdtsMaxFrame) return Fail(kEncErrCodec);
  const int objectType = 2;  // AAC LC
  const int channels = 2;
  uint8_t h[7];
  h[0] = 0xFF;
  h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  // The object type is stored less one: at 44100 Hz this is 1 << 6 | 4 << 2 = 0x50.
  h[2] = static_cast<uint8_t>(((objectType - 1) << 6) | (rateIndex_ << 2) | (channels >> 2));
  // The 13-bit length is split over three bytes. A packet of 293 bytes has length 300: 0 here, 37
  // in the next byte and 4 in the top three bits of the one after.
  h[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
  h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  h[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);  // buffer fullness 0x7FF: VBR
  h[6] = 0xFC;                                                // ... and one raw data block
  return Write(h, sizeof h) && Write(data, static_cast<size_t>(size));
}

bool WAACEncoder::ReceivePackets() {
  for (;;) {
    const int r = avcodec_receive_packet(codec_, packet_);
    // Either the codec wants more input or it is fully drained; both mean there is nothing left to
    // fetch now.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return Fail(kEncErrCodec);
    const bool ok = WritePacket(packet_->data, packet_->size);
    // Released before the result is looked at, so a failed write does not keep the packet's data.
    av_packet_unref(packet_);
    if (!ok) return false;
  }
}

bool WAACEncoder::SendFrame(bool last) {
  if (pendingFrames_ == 0 && !last) return true;
  if (pendingFrames_ > 0) {
    // The codec may still hold a reference to the previous frame's buffer, which must not be
    // overwritten.
    if (av_frame_make_writable(frame_) < 0) return Fail(kEncErrMemory);
    float* left = reinterpret_cast<float*>(frame_->data[0]);
    float* right = reinterpret_cast<float*>(frame_->data[1]);
    for (uint32_t i = 0; i < pendingFrames_; ++i) {
      left[i] = static_cast<float>(pending_[2 * i]) / 32768.0f;
      right[i] = static_cast<float>(pending_[2 * i + 1]) / 32768.0f;
    }
    // The codec takes a short frame only as the last one.
    frame_->nb_samples = static_cast<int>(pendingFrames_);
    frame_->pts = pts_;
    pts_ += pendingFrames_;
    pendingFrames_ = 0;
    if (avcodec_send_frame(codec_, frame_) < 0) return Fail(kEncErrCodec);
    // Back to full size, the capacity the frame was allocated with.
    frame_->nb_samples = static_cast<int>(frameSize_);
    if (!ReceivePackets()) return false;
  }
  if (last) {
    // A null frame starts the drain: the codec then hands out the packets it was holding back. It
    // takes no more input afterwards.
    if (avcodec_send_frame(codec_, nullptr) < 0) return Fail(kEncErrCodec);
    return ReceivePackets();
  }
  return true;
}

bool WAACEncoder::Encode(const int16_t* frames, uint32_t frameCount) {
  if (failed_) return false;
  while (frameCount > 0) {
    // Never zero, since a full frame is sent at once. With a frame size of 1024, a call with 1500
    // frames sends 1024 and keeps 476 for the next call.
    const uint32_t room = frameSize_ - pendingFrames_;
    const uint32_t n = frameCount < room ? frameCount : room;
    std::copy(frames, frames + size_t{n} * 2, pending_.begin() + size_t{pendingFrames_} * 2);
    pendingFrames_ += n;
    frames += size_t{n} * 2;
    frameCount -= n;
    if (pendingFrames_ == frameSize_ && !SendFrame(false)) return false;
  }
  return true;
}

bool WAACEncoder::Finish() {
  // After an earlier failure the codec is left alone, but the file is still closed.
  if (!failed_) SendFrame(true);
  return CloseFile();
}

}  // namespace lyra
