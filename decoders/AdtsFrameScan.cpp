#include "decoders/AdtsFrameScan.h"

namespace lyra {

void AdtsScan::Start(const uint8_t* data, uint32_t size, const BlockQueue* source) {
  *this = AdtsScan{};
  data_ = data;
  size_ = data ? size : 0;
  trail_ = SourceTrail(source, data);
}

bool AdtsScan::Step(FrameIndex* index, uint32_t bytes) {
  const uint64_t stop = static_cast<uint64_t>(offset_) + bytes;
  // Every full header is looked at, so a short frame at the very end is not lost.
  while (!Done() && offset_ < stop) {
    const uint8_t* b = data_ + offset_;
    if (!IsAdtsSync(b)) {
      ++offset_;
      continue;
    }
    const uint32_t rateIndex = AdtsRateIndex(b);
    const uint32_t len = AdtsFrameLength(b);
    // A frame must hold at least its header and fit in the data; a zero length would
    // never move the scan on. Later frames keep the stream's rate.
    if ((!found_ && rateIndex >= kAdtsRateCount) || (found_ && rateIndex != rateIndex_) ||
        len < kAdtsHeaderBytes || static_cast<uint64_t>(offset_) + len > size_) {
      ++offset_;
      continue;
    }
    if (!found_) {
      found_ = true;
      rateIndex_ = rateIndex;
      version_ = AdtsVersion(b);
      profile_ = AdtsProfile(b);
    }
    if (!index->Push(b)) return false;
    frameBytes_ += len;
    offset_ += len;
  }
  if (!Done()) trail_.Reached(data_ + offset_);
  return true;
}

}  // namespace lyra
