#pragma once
// The error texts of the module's decoders, one table each, indexed by code (the layout of
// the decoders' own tables: "No error." first, "Unknown error." last).
#include "decoders/DecoderErrorTables.h"

namespace lyra {

namespace detail {
inline constexpr const char16_t* kMp4ErrorTexts[] = {
    u"No error.",
    u"MP4Decoder: File open error.",
    u"MP4Decoder: This is not valid MP4 audio stream.",
    u"MP4Decoder: Unsupported codec (AAC and ALAC are supported).",
    u"MP4Decoder: Memory allocation fail.",
    u"MP4Decoder: Decoder initialization fail.",
    u"MP4Decoder: Seek is not supported on managed stream.",
    u"MP4Decoder: Seek position is out of bounds.",
    u"MP4Decoder: Reverse mod is not supported on managed stream.",
    u"MP4Decoder: Function not supported.",
    u"MP4Decoder: Unknown error.",
};
inline constexpr const char16_t* kGeneralErrorTexts[] = {
    u"No error.",
    u"LibraryDecoder: File open error.",
    u"LibraryDecoder: This is not valid stream of a supported format.",
    u"LibraryDecoder: Unsupported codec.",
    u"LibraryDecoder: Memory allocation fail.",
    u"LibraryDecoder: Decoder initialization fail.",
    u"LibraryDecoder: Seek is not supported on managed stream.",
    u"LibraryDecoder: Seek position is out of bounds.",
    u"LibraryDecoder: Reverse mod is not supported on managed stream.",
    u"LibraryDecoder: Function not supported.",
    u"LibraryDecoder: The stream has no known length.",
    u"LibraryDecoder: Unsupported sample rate.",
    u"LibraryDecoder: Unknown error.",
};
}  // namespace detail

inline constexpr ErrorTable kMp4Errors = MakeErrorTable(detail::kMp4ErrorTexts);
inline constexpr ErrorTable kGeneralErrors = MakeErrorTable(detail::kGeneralErrorTexts);

// Codes by name; both tables share the first ten.
namespace av_err {
enum : uint32_t {
  kNone = 0, kFileOpen = 1, kNotValid = 2, kCodec = 3, kMemory = 4, kInitFail = 5, kManagedSeek = 6,
  kSeekBounds = 7, kManagedReverse = 8, kNotSupported = 9,
  kNoLength = 10, kRate = 11,  // the general decoder's only
};
}

}  // namespace lyra
