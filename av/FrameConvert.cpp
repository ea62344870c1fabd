/*
 * Turns decoded frames into interleaved stereo. Configure fixes the sample format and channel
 * count that the later calls assume, so it must succeed first and run again when either changes.
 * One or two channels go straight to 16 bits; more are spread into float planes and mixed down.
 */
#include "av/FrameConvert.h"

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace lyra {

namespace {

int16_t Clip16(long v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

bool FrameConvert::Configure(int sampleFormat, uint32_t channels) {
  const auto f = static_cast<AVSampleFormat>(sampleFormat);
  // Planar formats are reduced to their packed twin, so the sample readers need one case per
  // number type; planar_ keeps the layout apart.
  switch (av_get_packed_sample_fmt(f)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: break;
    default: return false;
  }
  // 255 is also the size of the row table in Convert.
  if (channels == 0 || channels > 255) return false;
  format_ = av_get_packed_sample_fmt(f);
  planar_ = av_sample_fmt_is_planar(f) != 0;
  channels_ = channels;
  if (channels > 2) mix_.Configure(channels, OggDownmix::Order::kWave);
  return true;
}

float FrameConvert::SampleFloat(const AVFrame* f, uint32_t c, uint32_t i) const {
  // For packed stereo, frame 3 of channel 1 is element 3 * 2 + 1 = 7 of the single plane; planar,
  // it is element 3 of plane 1.
  const size_t at = planar_ ? i : static_cast<size_t>(i) * channels_ + c;
  const uint8_t* p = f->extended_data[planar_ ? c : 0];
  switch (format_) {
    case AV_SAMPLE_FMT_U8: return (static_cast<float>(p[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: return static_cast<float>(reinterpret_cast<const int16_t*>(p)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(p)[at]) / 2147483648.0f;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(p)[at];
    default: return static_cast<float>(reinterpret_cast<const double*>(p)[at]);
  }
}

int16_t FrameConvert::Sample16(const AVFrame* f, uint32_t c, uint32_t i) const {
  const size_t at = planar_ ? i : static_cast<size_t>(i) * channels_ + c;
  // extended_data reaches every plane, whereas data holds only the first eight.
  const uint8_t* p = f->extended_data[planar_ ? c : 0];
  switch (format_) {
    // Centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case AV_SAMPLE_FMT_U8: return static_cast<int16_t>((p[at] - 128) * 256);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(p)[at];
    case AV_SAMPLE_FMT_S32: return static_cast<int16_t>(reinterpret_cast<const int32_t*>(p)[at] >> 16);
    // Full scale 1.0 rounds to 32768, one past the range, and is clipped to 32767.
    case AV_SAMPLE_FMT_FLT: return Clip16(std::lrint(reinterpret_cast<const float*>(p)[at] * 32768.0f));
    default: return Clip16(std::lrint(reinterpret_cast<const double*>(p)[at] * 32768.0));
  }
}

bool FrameConvert::Convert(const AVFrame* f, uint32_t first, uint32_t count, int16_t* out) {
  if (channels_ <= 2) {
    const uint32_t right = channels_ == 2 ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
      out[2 * i] = Sample16(f, 0, first + i);
      out[2 * i + 1] = Sample16(f, right, first + i);
    }
    return true;
  }
  const float* rows[255];
  try {
    planes_.resize(static_cast<size_t>(channels_) * count);
  } catch (...) {
    return false;
  }
  for (uint32_t c = 0; c < channels_; ++c) {
    // The planes lie one after another, count samples each: with count 1024, channel 2 starts at
    // element 2048.
    float* row = planes_.data() + static_cast<size_t>(c) * count;
    for (uint32_t i = 0; i < count; ++i) row[i] = SampleFloat(f, c, first + i);
    rows[c] = row;
  }
  mix_.Mix(rows, count, out);
  return true;
}

}  // namespace lyra

namespace lyra {

bool FrameConvert::ConvertFloat(const AVFrame* f, std::vector<float>& out) const {
  const uint32_t n = f->nb_samples > 0 ? static_cast<uint32_t>(f->nb_samples) : 0;
  try {
    out.resize(2 * static_cast<size_t>(n));
  } catch (...) {
    return false;
  }
  const uint32_t right = channels_ >= 2 ? 1 : 0;
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = SampleFloat(f, 0, i);
    out[2 * i + 1] = SampleFloat(f, right, i);
  }
  return true;
}

}  // namespace lyra
