#pragma once
// The stream formats: what the engine's LoadFile and IdentifyFormat take and return, and
// what the decoder factory makes a decoder for.
#include <cstdint>

namespace lyra {

enum FormatCode : int32_t {
  kFormatAutoZero = 0,  // detect automatically, same as kFormatAuto
  kFormatMpeg = 1,      // MPEG audio layer 1, 2 or 3
  kFormatOgg = 2,       // Ogg Vorbis
  kFormatWave = 3,      // RIFF WAVE
  kFormatPcm = 4,       // raw PCM (never detected; only when given)
  kFormatFlac = 5,      // native FLAC
  kFormatOggFlac = 6,   // FLAC in an Ogg container
  kFormatAc3 = 7,       // AC-3
  kFormatAac = 8,       // AAC in ADTS framing
  kFormatWaveIn = 9,    // sound-card input, names beginning "wavein://"
  kFormatOpus = 10,     // Opus in an Ogg container
  kFormatMp4 = 11,      // MP4/M4A audio: AAC or ALAC (on-demand module)
  kFormatGeneral = 12,  // WavPack, AIFF/AIFC, CAF, APE, TTA, WMA, Musepack, DSF/DFF (on-demand module)
  kFormatAuto = 1000,   // detect automatically
};

}  // namespace lyra
