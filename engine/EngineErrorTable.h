/*
 * Looks up the UTF-16 text for an engine error number in a constant table, with the index held
 * inside the table.
 */
#pragma once
// The engine's error texts, indexed by EngineError (engine/VOdor.h). An index beyond the
// table's end selects the last entry.
#include <cstddef>
#include <cstdint>

namespace lyra {

// A text's position is its error number, so the order must match EngineError: kErrSaveFile is 23
// and picks "Can't open save file." The last text doubles as the fallback and must stay last.
inline constexpr const char16_t* kEngineErrorTexts[] = {
    u"No error.",
    u"Memory allocation fail.",
    u"No decoder selected.",
    u"File open error.",
    u"Stream is closed.",
    u"Thread creation fail.",
    u"Invalid function parameters.",
    u"Wave output error.",
    u"This function is not supported on managed stream.",
    u"This function is supported only on managed stream.",
    u"No wave out device present.",
    u"Decoder creation fail.",
    u"Event creation fail.",
    u"Unknown file format.",
    u"Stream is not seekable.",
    u"Fail to detect beat value.",
    u"Fail to initialize decoder.",
    u"Sample rate is not matching.",
    u"Decoder initialization fail.",
    u"Unsupported format in PF (patent free) version.",
    u"Unsupported image format",
    u"Unsupported on sfWaveIn format",
    u"Unsupported encoder format.",
    u"Can't open save file.",
    u"Encoder creation fail.",
    u"Unsupported encoder.",
    u"Can't find ID3 tag",
    u"Unknown error.",
};

inline constexpr size_t kEngineErrorCount = sizeof(kEngineErrorTexts) / sizeof(kEngineErrorTexts[0]);

// A negative number passed in becomes a huge unsigned index, so one comparison covers both ends:
// with 28 texts, 27, 28 and -1 give "Unknown error."
inline const char16_t* EngineErrorText(uint32_t index) {
  return kEngineErrorTexts[index < kEngineErrorCount ? index : kEngineErrorCount - 1];
}

}  // namespace lyra
