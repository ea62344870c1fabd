#pragma once
// Finding the ADTS frames of an AAC stream in the mapped bytes, a stretch at a time, and
// the numbers of the format the decoder works with.
#include <cstdint>

#include "decoders/PageTrail.h"
#include "decoders/SampleRoutines.h"

namespace lyra {

constexpr uint32_t kAdtsHeaderBytes = 7;
constexpr uint32_t kAdtsRateCount = 12;
constexpr uint32_t kAdtsRates[kAdtsRateCount] = {96000, 88200, 64000, 48000, 44100, 32000,
                                                 24000, 22050, 16000, 12000, 11025, 8000};
// Output samples per channel of one frame: plain, upsampled (SBR, or faad2's doubling of
// low rates) and downsampled SBR.
constexpr uint32_t kAacFrameSamples = 1024;
constexpr uint32_t kAacUpsampledFrameSamples = 2048;
constexpr uint32_t kAacDownsampledFrameSamples = 512;
// faad2's delay of SBR output, skipped at the start and after every seek.
constexpr uint32_t kAacSbrDelay = 5123;
// Frames decoded and thrown away before the target frame of a seek: one fills the
// transform's overlap; the SBR filter bank's history takes longer.
constexpr uint32_t kAacPreRoll = 1;
constexpr uint32_t kAacSbrPreRoll = 10;
// The index grows by this many entries.
constexpr uint32_t kAdtsIndexStep = 1000;

inline bool IsAdtsSync(const uint8_t* b) { return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }
inline uint32_t AdtsRateIndex(const uint8_t* b) { return (b[2] >> 2) & 0x0F; }
inline uint32_t AdtsVersion(const uint8_t* b) { return (b[1] >> 3) & 1; }  // 1: MPEG-2
inline uint32_t AdtsProfile(const uint8_t* b) { return b[2] >> 6; }
inline uint32_t AdtsFrameLength(const uint8_t* b) {
  return (static_cast<uint32_t>(b[3] & 3) << 11) | (static_cast<uint32_t>(b[4]) << 3) | (b[5] >> 5);
}

// Walks the ADTS bytes [data, data + size) frame by frame, pushing each frame start into
// an index. The first frame with a valid rate fixes the stream's rate, version and
// profile; later headers of another rate, of a length below a header or running past
// the data are passed over one byte at a time, as is anything without a sync word.
// Over a file mapping of `source` the pages scanned are dropped as it goes (PageTrail).
class AdtsScan {
 public:
  void Start(const uint8_t* data, uint32_t size, const BlockQueue* source = nullptr);
  // Scans on until at least `bytes` more bytes are behind the scan or the data ends.
  // False when the index could not grow.
  bool Step(FrameIndex* index, uint32_t bytes);
  bool Done() const { return static_cast<uint64_t>(offset_) + kAdtsHeaderBytes > size_; }
  uint32_t Offset() const { return offset_; }  // bytes behind the scan
  bool HasFrame() const { return found_; }
  uint32_t RateIndex() const { return rateIndex_; }
  uint32_t Version() const { return version_; }
  uint32_t Profile() const { return profile_; }
  uint64_t FrameBytes() const { return frameBytes_; }  // of the frames indexed so far

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t offset_ = 0;
  bool found_ = false;
  uint32_t rateIndex_ = 0, version_ = 0, profile_ = 0;
  uint64_t frameBytes_ = 0;
  PageTrail trail_;
};

}  // namespace lyra
