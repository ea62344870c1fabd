#pragma once
// Ogg Vorbis through libvorbisenc: VBR at quality 5 (oggenc -q 5, about 160 kbit/s).
// The last page's granule position is the exact number of frames encoded, so a decoder
// that honours it (ours and ffmpeg do) returns the length that was put in.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "encoders/EncoderBase.h"

namespace lyra {

class WVorbisEncoder final : public EncoderBase {
 public:
  WVorbisEncoder() : EncoderBase("VorbisEncoder") {}
  ~WVorbisEncoder() override;
  int Open(const std::string& path, uint32_t sampleRate) override;
  bool Encode(const int16_t* frames, uint32_t frameCount) override;
  bool Finish() override;

 private:
  bool Analyse(const int16_t* frames, uint32_t count);
  bool Drain();  // analysed blocks into packets, packets into pages, pages into the file
  bool WritePage(const ogg_page& page);

  // libvorbis's output depends on how its input was split: it always gets whole pieces
  // of kPieceFrames, so the file depends on the audio alone.
  static constexpr uint32_t kPieceFrames = 1024;
  int16_t pending_[kPieceFrames * 2] = {};
  uint32_t pendingFrames_ = 0;

  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
  bool infoMade_ = false, dspMade_ = false, blockMade_ = false, streamMade_ = false;
};

// A serial number for the Ogg stream of path: the same path and rate give the same file
// bytes for the same audio, and different files get different serials.
long OggSerialFor(const std::string& path, uint32_t sampleRate);

}  // namespace lyra
