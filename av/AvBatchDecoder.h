#pragma once
// The shell the module's container decoders share on top of BatchDecoder: the mapped file
// opened by libavformat, the batch state a detach, seek or turn drops, and SetBackward's way
// forward again. Each decoder keeps its codec, its table and its texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "av/AvErrorTables.h"
#include "av/AvInput.h"
#include "decoders/BatchDecoder.h"
#include "decoders/BatchOutput.h"

namespace lyra {

class AvBatchDecoder : public BatchDecoder {
 protected:
  using BatchDecoder::BatchDecoder;

  // AttachSource's start: the source's front block (the mapped file) opened by one of the
  // demuxers. 0 when fine, else the code to fail with (a fed-later source is refused: the
  // containers are read by seeking).
  uint32_t OpenMapped(BlockQueue* source, int fedLater, const char* const* demuxers, const char* options);
  // DetachSource's end, once the codec objects are gone: the container closed and the batch
  // state, format and description cleared.
  void ClearBatch();
  // SeekSample's start: false (refused) with nothing attached or n at or past the length;
  // otherwise the batch is dropped.
  bool BeginSeek(uint32_t n, uint32_t length);
  // SetBackward: a change of direction drops the batch (dropped() clears the decoder's own
  // state of it); forward again, the decode resumes at the position by SeekSample.
  // canGoBackward false refuses a turn to backward.
  template <typename Dropped>
  int Turn(int on, uint32_t length, bool canGoBackward, Dropped dropped) {
    SetError(av_err::kNone);
    if (!attached_ || !out_) return 1;
    const bool want = on != 0;
    if (want == backward_) return 1;
    if (want && !canGoBackward) return Refuse(av_err::kNotSupported);
    backward_ = want;
    buffered_ = outRead_ = 0;
    ended_ = false;
    dropped();
    if (backward_) return 1;
    return ResumeForward(position_, length, ended_, [this](uint32_t n) { return SeekSample(n); });
  }

  AvInput input_;
  const uint8_t* data_ = nullptr;  // the mapped file
  size_t size_ = 0;
  std::string description_;
};

}  // namespace lyra
