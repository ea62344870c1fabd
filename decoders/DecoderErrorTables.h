/*
 * Turns a decoder's numeric error code into the UTF-16 text it reports. The string arrays in
 * detail are wrapped by MakeErrorTable into ErrorTable objects, and DecoderBase keeps a reference
 * to one of these and looks a text up each time it sets an error. The enums at the end name
 * positions in the arrays, so an array and its enum must change together: an entry inserted in the
 * middle shifts each code after it. The same number can mean different things in two decoders, so
 * a code is only good with its own table.
 */
#pragma once
// The decoders' error texts, one table per decoder, indexed by code. A code beyond a
// table's end selects its last entry ("Unknown error.").
#include <cstddef>
#include <cstdint>

namespace lyra {

// A view of an array with static storage: it copies and frees nothing, so the texts it hands out
// stay valid for the whole run.
struct ErrorTable {
  const char16_t* const* texts;
  // Must be at least 1: with 0, the fallback index count - 1 would wrap round to a huge value.
  size_t count;
  // With the 15 wave texts, code 11 gives entry 11, while code 99 gives entry 14.
  // DecoderBase::HasError compares the returned pointers, not the characters, so the same code
  // must give the same pointer each time; after code 99 was set, asking for code 14 also answers
  // true.
  const char16_t* Text(uint32_t code) const { return texts[code < count ? code : count - 1]; }
};

namespace detail {
// Indexed by wave_err. The enum leaves positions 2, 3 and 9 unnamed, yet their entries must stay,
// since they hold the later texts in place: kManagedSeek is 10 only because ten entries come
// before it.
inline constexpr const char16_t* kWaveErrorTexts[] = {
    u"No error.",
    u"WaveDecoder: File open error.",
    u"WaveDecoder: File sek position is out of bounds.",
    u"WaveDecoder: File size is out of bounds.",
    u"WaveDecoder: This is not valid WAVE stream.",
    u"WaveDecoder: Compressed WAVE is not supported.",
    u"WaveDecoder: Unsupported channel number.",
    u"WaveDecoder: Unsupported bits per sample.",
    u"WaveDecoder: Memory allocation fail.",
    u"WaveDecoder: No ID3 data.",
    u"WaveDecoder: Seek is not supported on managed stream.",
    u"WaveDecoder: Seek position is out of bounds.",
    u"WaveDecoder: Reverse mod is not supported on managed stream.",
    u"WaveDecoder: Function not supported.",
    u"WaveDecoder: Unknown error.",
};
// Indexed by pcm_err. It runs parallel to the wave table except at code 5, which is the sample
// rate here and compressed data there.
inline constexpr const char16_t* kPcmErrorTexts[] = {
    u"No error.",
    u"PCMDecoder: File open error.",
    u"PCMDecoder: File sek position is out of bounds.",
    u"PCMDecoder: File size is out of bounds.",
    u"PCMDecoder: This is not valid PCM stream.",
    u"PCMDecoder: Unsupported sample rate.",
    u"PCMDecoder: Unsupported channel number.",
    u"PCMDecoder: Unsupported bits per sample.",
    u"PCMDecoder: Memory allocation fail.",
    u"PCMDecoder: No ID3 data.",
    u"PCMDecoder: Seek is not supported on managed stream.",
    u"PCMDecoder: Seek position is out of bounds.",
    u"PCMDecoder: Reverse mod is not supported on managed stream.",
    u"PCMDecoder: Function not supported in this decoder.",
    u"PCMDecoder: Unknown error.",
};
// Indexed by mp3_err. There is no text for an unsupported function, so code 11 is already the
// unknown error, where the Ogg table has one more entry before it.
inline constexpr const char16_t* kMp3ErrorTexts[] = {
    u"No error.",
    u"Mp3Decoder: File open error.",
    u"Mp3Decoder: File sek position is out of bounds.",
    u"Mp3Decoder: File size is out of bounds.",
    u"Mp3Decoder: This is not valid mp3 stream.",
    u"Mp3Decoder: Memory allocation fail.",
    u"Mp3Decoder: No ID3 data.",
    u"Mp3Decoder: Seek is not supported on managed stream.",
    u"Mp3Decoder: Seek position is out of bounds.",
    u"Mp3Decoder: Reverse mod is not supported on managed stream.",
    u"Mp3Decoder: Invalid ID3 version parameter.",
    u"Mp3Decoder: Unknown error.",
};
// Indexed by ogg_err. Codes 0 to 10 mean the same as in the MP3 table; 11 is the unsupported
// function, which moves the unknown error to 12.
inline constexpr const char16_t* kOggErrorTexts[] = {
    u"No error.",
    u"OggDecoder: File open error.",
    u"OggDecoder: File sek position is out of bounds.",
    u"OggDecoder: File size is out of bounds.",
    u"OggDecoder: This is not valid ogg stream.",
    u"OggDecoder: Memory allocation fail.",
    u"OggDecoder: No ID3 data.",
    u"OggDecoder: Seek is not supported on managed stream.",
    u"OggDecoder: Seek position is out of bounds.",
    u"OggDecoder: Reverse mod is not supported on managed stream.",
    u"OggDecoder: Invalid ID3 version parameter.",
    u"OggDecoder: Functinon not supported.",
    u"OggDecoder: Unknown error.",
};
// Indexed by flac_err. Codes 0 to 12 follow the PCM table; the initialization failure takes 13, so
// the unsupported function is 14 here, not 13.
inline constexpr const char16_t* kFlacErrorTexts[] = {
    u"No error.",
    u"FLACDecoder: File open error.",
    u"FLACDecoder: File sek position is out of bounds.",
    u"FLACDecoder: File size is out of bounds.",
    u"FLACDecoder: This is not valid FLAC stream.",
    u"FLACDecoder: Unsupported sample rate.",
    u"FLACDecoder: Unsupported channel number.",
    u"FLACDecoder: Unsupported bits per sample.",
    u"FLACDecoder: Memory allocation fail.",
    u"FLACDecoder: No ID3 data.",
    u"FLACDecoder: Seek is not supported on managed stream.",
    u"FLACDecoder: Seek position is out of bounds.",
    u"FLACDecoder: Reverse mod is not supported on managed stream.",
    u"FLACDecoder: Decoder initialization fail.",
    u"FLACDecoder: Function not supported.",
    u"FLACDecoder: Unknown error.",
};
// Indexed by ac3_err. The order differs from the other tables from the start: 1 is the
// initialization failure and the file open error comes at 3. Two entries speak of an invalid
// stream, 2 for AC3 and 6 for PCM; kNotValid names the one at 2.
inline constexpr const char16_t* kAc3ErrorTexts[] = {
    u"No error.",
    u"AC3Decoder: Initialization fail",
    u"AC3Decoder: This is not valid AC3 stream.",
    u"AC3Decoder: File open error.",
    u"AC3Decoder: File sek position is out of bounds.",
    u"AC3Decoder: File size is out of bounds.",
    u"AC3Decoder: This is not valid PCM stream.",
    u"AC3Decoder: Unsupported sample rate.",
    u"AC3Decoder: Unsupported channel number.",
    u"AC3Decoder: Unsupported bits per sample.",
    u"AC3Decoder: Memory allocation fail.",
    u"AC3Decoder: No ID3 data.",
    u"AC3Decoder: Seek is not supported on managed stream.",
    u"AC3Decoder: Seek position is out of bounds.",
    u"AC3Decoder: Reverse mod is not supported on managed stream.",
    u"AC3Decoder: Function not supported in this decoder.",
    u"AC3Decoder: Unknown error.",
};
// Indexed by aac_err. It matches the MP3 table up to code 9, then has the unsupported function at
// 10 instead of the ID3 version.
inline constexpr const char16_t* kAacErrorTexts[] = {
    u"No error.",
    u"AACDecoder: File open error.",
    u"AACDecoder: File sek position is out of bounds.",
    u"AACDecoder: File size is out of bounds.",
    u"AACDecoder: This is not valid AAC stream.",
    u"AACDecoder: Memory allocation fail.",
    u"AACDecoder: No ID3 data.",
    u"AACDecoder: Seek is not supported on managed stream.",
    u"AACDecoder: Seek position is out of bounds.",
    u"AACDecoder: Reverse mod is not supported on managed stream.",
    u"AACDecoder: Function not supported in this decoder.",
    u"AACDecoder: Unknown error.",
};
// Indexed by opus_err. With no entries for file position, file size or ID3 data its numbers are
// lower: an invalid stream is 2 here and 4 in most other tables.
inline constexpr const char16_t* kOpusErrorTexts[] = {
    u"No error.",
    u"OpusDecoder: File open error.",
    u"OpusDecoder: This is not valid Opus stream.",
    u"OpusDecoder: Unsupported channel mapping.",
    u"OpusDecoder: Memory allocation fail.",
    u"OpusDecoder: Seek is not supported on managed stream.",
    u"OpusDecoder: Seek position is out of bounds.",
    u"OpusDecoder: Reverse mod is not supported on managed stream.",
    u"OpusDecoder: Function not supported.",
    u"OpusDecoder: Unknown error.",
};
}  // namespace detail

// Takes the array by reference so that N is deduced from it: a text added to an array raises count
// by itself, and the fallback still lands on the last entry. A plain pointer would lose the
// length.
template <size_t N>
constexpr ErrorTable MakeErrorTable(const char16_t* const (&t)[N]) { return {t, N}; }

// DecoderBase holds its table by reference, so these need to outlive the decoders, which
// namespace-scope constants do.
inline constexpr ErrorTable kWaveErrors = MakeErrorTable(detail::kWaveErrorTexts);
inline constexpr ErrorTable kPcmErrors = MakeErrorTable(detail::kPcmErrorTexts);
inline constexpr ErrorTable kMp3Errors = MakeErrorTable(detail::kMp3ErrorTexts);
inline constexpr ErrorTable kOggErrors = MakeErrorTable(detail::kOggErrorTexts);
inline constexpr ErrorTable kFlacErrors = MakeErrorTable(detail::kFlacErrorTexts);
inline constexpr ErrorTable kAc3Errors = MakeErrorTable(detail::kAc3ErrorTexts);
inline constexpr ErrorTable kAacErrors = MakeErrorTable(detail::kAacErrorTexts);
inline constexpr ErrorTable kOpusErrors = MakeErrorTable(detail::kOpusErrorTexts);

// Codes by name, per decoder, for the texts that operations set.
namespace wave_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kCompressed = 5, kChannels = 6, kBits = 7, kMemory = 8, kManagedSeek = 10, kSeekBounds = 11, kManagedReverse = 12, kNotSupported = 13, kUnknown = 14 }; }
namespace pcm_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kRate = 5, kChannels = 6, kBits = 7, kMemory = 8, kManagedSeek = 10, kSeekBounds = 11, kManagedReverse = 12, kNotSupported = 13, kUnknown = 14 }; }
namespace mp3_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kMemory = 5, kNoId3 = 6, kManagedSeek = 7, kSeekBounds = 8, kManagedReverse = 9, kId3Version = 10, kUnknown = 11 }; }
namespace ogg_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kMemory = 5, kNoId3 = 6, kManagedSeek = 7, kSeekBounds = 8, kManagedReverse = 9, kId3Version = 10, kNotSupported = 11, kUnknown = 12 }; }
namespace flac_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kRate = 5, kChannels = 6, kBits = 7, kMemory = 8, kNoId3 = 9, kManagedSeek = 10, kSeekBounds = 11, kManagedReverse = 12, kInitFail = 13, kNotSupported = 14, kUnknown = 15 }; }
namespace ac3_err { enum : uint32_t { kNone = 0, kInitFail = 1, kNotValid = 2, kFileOpen = 3, kRate = 7, kChannels = 8, kBits = 9, kMemory = 10, kNoId3 = 11, kManagedSeek = 12, kSeekBounds = 13, kManagedReverse = 14, kNotSupported = 15, kUnknown = 16 }; }
namespace aac_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 4, kMemory = 5, kNoId3 = 6, kManagedSeek = 7, kSeekBounds = 8, kManagedReverse = 9, kNotSupported = 10, kUnknown = 11 }; }
namespace opus_err { enum : uint32_t { kNone = 0, kFileOpen = 1, kNotValid = 2, kMapping = 3, kMemory = 4, kManagedSeek = 5, kSeekBounds = 6, kManagedReverse = 7, kNotSupported = 8, kUnknown = 9 }; }

}  // namespace lyra
