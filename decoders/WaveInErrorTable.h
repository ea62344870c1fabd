#pragma once
// The sound-card input source's error texts (see DecoderErrorTables.h for the scheme).
// Seeking and backward play give the engine's own text for the input ("Unsupported on
// sfWaveIn format"), which the engine passes on as it passes any decoder's text.
#include "decoders/DecoderErrorTables.h"

namespace lyra {

namespace detail {
inline constexpr const char16_t* kWaveInErrorTexts[] = {
    u"No error.",
    u"WaveIn: The buffer length can't be less than 50 ms.",
    u"WaveIn: Unsupported sample rate.",
    u"WaveIn: Can't open the input device.",
    u"Unsupported on sfWaveIn format",
    u"WaveIn: The input device stopped delivering sound.",
    u"WaveIn: Memory allocation fail.",
    u"WaveIn: Unknown error.",
};
}  // namespace detail

inline constexpr ErrorTable kWaveInErrors = MakeErrorTable(detail::kWaveInErrorTexts);

namespace wavein_err {
enum : uint32_t { kNone = 0, kBuffer = 1, kRate = 2, kDevice = 3, kUnsupported = 4, kSilent = 5, kMemory = 6, kUnknown = 7 };
}

}  // namespace lyra
