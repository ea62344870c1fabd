#pragma once
// What the MPEG audio tests read inside a WMp3Decoder: the figures the parse worked out
// and how far the frame index reaches. Test-only; the decoder names this as its friend.
#include <cstdint>

#include "decoders/Mp3InfoTag.h"
#include "decoders/SampleRoutines.h"
#include "decoders/WMp3Decoder.h"

namespace lyra::test {

struct Mp3Internals {
  static const mp3::InfoTag& Tag(const WMp3Decoder& d) { return d.tag_; }
  static uint32_t EncoderDelay(const WMp3Decoder& d) { return d.delay_; }
  static uint32_t EndPadding(const WMp3Decoder& d) { return d.padding_; }
  static uint32_t HoldBack(const WMp3Decoder& d) { return d.hold_; }
  static uint32_t DecoderDelay(const WMp3Decoder& d) { return d.decoderDelay_; }
  // Frames in the data, an information frame included.
  static uint32_t FrameCount(const WMp3Decoder& d) { return d.frames_; }
  // Entries of the frame index so far (0 when there is none).
  static uint32_t IndexEntries(const WMp3Decoder& d) { return d.index_ ? d.index_->Count() : 0; }
  static bool IndexComplete(const WMp3Decoder& d) { return d.index_ && d.indexComplete_; }
};

}  // namespace lyra::test
