/*
 * Opens a source's front block as a container and resets the batch fields around seeks and
 * detaches. The block is borrowed, not copied, so it must stay in place until ClearBatch has
 * closed the container.
 */
#include "av/AvBatchDecoder.h"

namespace lyra {

uint32_t AvBatchDecoder::OpenMapped(BlockQueue* source, int fedLater, const char* const* demuxers,
                                    const char* options) {
  if (fedLater) return av_err::kManagedSeek;
  const uint8_t* block = nullptr;
  uint32_t blockSize = 0;
  if (!source || !source->PeekFront(&block, &blockSize) || !block || blockSize == 0) return av_err::kFileOpen;
  source_ = source;
  data_ = block;
  size_ = blockSize;
  if (!input_.Open(data_, size_, demuxers, options)) return av_err::kNotValid;
  return av_err::kNone;
}

void AvBatchDecoder::ClearBatch() {
  input_.Close();
  data_ = nullptr;
  size_ = 0;
  out_.reset();
  outRead_ = buffered_ = position_ = 0;
  backward_ = attached_ = ended_ = false;
  source_ = nullptr;
  fed_ = false;
  format_ = StreamFormat{};
  description_.clear();
}

bool AvBatchDecoder::BeginSeek(uint32_t n, uint32_t length) {
  SetError(av_err::kNone);
  // n equal to length is refused too: with a length of 1000 the last sample to seek to is 999.
  if (!attached_ || !out_ || n >= length) {
    Refuse(av_err::kSeekBounds);
    return false;
  }
  buffered_ = outRead_ = 0;
  ended_ = false;
  return true;
}

}  // namespace lyra
