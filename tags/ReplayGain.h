#pragma once
// ReplayGain values of a file: read from whatever tag its container carries (Xiph
// comments, ID3v2 TXXX, APEv2, MP4 freeform atoms, Opus R128 comments, the LAME tag of
// an MPEG stream) and written back into the container's own tag.
//
// Gains are in dB against the -18 LUFS reference; peaks are linear sample peaks
// (1.0 = full scale), 0 where unknown. A value that is not a plain finite number within
// reason ("+abc dB", 1e300, NaN) counts as absent.
//
// Threads: any thread; no state of its own.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lyra {

enum class GainSource : int32_t {
  kNone = 0,
  kXiph = 1,   // REPLAYGAIN_* Vorbis comments (FLAC, Ogg Vorbis, Ogg FLAC, Opus)
  kId3v2 = 2,  // TXXX frames
  kApe = 3,    // APEv2 items (MPEG, WavPack, Monkey's Audio)
  kMp4 = 4,    // ----:com.apple.iTunes:replaygain_* atoms
  kOpusR128 = 5,
  kLame = 6,   // the radio / audiophile gain of the LAME tag
};

struct ReplayGainInfo {
  bool hasTrackGain = false, hasAlbumGain = false;
  double trackGain = 0, albumGain = 0;  // dB
  double trackPeak = 0, albumPeak = 0;  // linear; 0 unknown
  GainSource source = GainSource::kNone;
  // Opus only: the header's output gain in dB, which the decoder applies itself; the
  // R128 gains are relative to what it gives, so it is reported, never added.
  double opusHeaderGain = 0;
};

// A gain text ("-6.48 dB", "+2.1", "3 db") in dB; false when malformed or beyond +-64 dB.
bool ParseGainText(const std::string& text, double* value);
// A peak text ("0.988831"); false when malformed, negative or beyond 64 (linear).
bool ParsePeakText(const std::string& text, double* value);

// Reads the gains of a whole file's bytes; the container is recognised by its content.
// False (info cleared) when the file carries no usable gain.
bool ReadReplayGain(const uint8_t* data, size_t size, ReplayGainInfo* info);

// What WriteReplayGain stores; the album fields only when hasAlbum.
struct ReplayGainValues {
  double trackGain = 0, trackPeak = 0;
  bool hasAlbum = false;
  double albumGain = 0, albumPeak = 0;
};

// Writes the values into the file's native tag through TagLib (Xiph comments for FLAC and
// Ogg Vorbis/FLAC, R128_* for Opus, ID3v2 TXXX for MPEG and WAVE, freeform atoms for MP4,
// APEv2 for WavPack). Only the tag is rewritten; the audio data stays as it is. A file
// that cannot be written, or a format without such a tag, fails with the reason in
// *error and the file unchanged.
bool WriteReplayGain(const std::string& path, const ReplayGainValues& values, std::string* error);
// Whether WriteReplayGain could write the file (its format has such a tag, the file may be
// written); false with the reason. Nothing is changed.
bool CanWriteReplayGain(const std::string& path, std::string* error);

}  // namespace lyra
