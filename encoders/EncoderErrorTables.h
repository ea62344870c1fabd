#pragma once
// The encoders' error texts, indexed by EncoderError; each encoder puts its name and ": "
// in front ("FlacEncoder: Write error: No space left on device.").

namespace lyra {

enum EncoderError : int {
  kEncErrNone = 0,
  kEncErrCreate = 1,
  kEncErrCodecInit = 2,
  kEncErrWrite = 3,  // followed by the system's reason
  kEncErrCodec = 4,
  kEncErrMemory = 5,
  kEncErrRate = 6,
  kEncErrLost = 7,  // set by the engine when its queue had to drop audio
};

inline constexpr const char* kEncoderErrorTexts[] = {
    "No error.",
    "Can't create the file.",
    "Encoder initialization fail.",
    "Write error",
    "Encoding fail.",
    "Memory allocation fail.",
    "Sample rate is not supported by this encoder.",
    "Audio was lost: the file could not be written as fast as it played.",
};

}  // namespace lyra
