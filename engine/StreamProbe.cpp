#include "engine/StreamProbe.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace lyra {

namespace {
constexpr uint32_t kProbeFrames = 4096;
// Decodes that may give no frames before the first that does (a decoder dropping its
// priming samples, an information frame).
constexpr int kProbeDecodes = 16;
}  // namespace

ProbeResult ProbeFirstFrames(WAudioDecoder* decoder) {
  std::vector<uint32_t> buffer;
  try {
    buffer.resize(kProbeFrames);
  } catch (...) {
    return ProbeResult::kFailed;
  }
  ProbeResult result = ProbeResult::kNoAudio;
  // Some decoders stand where their attach left them (at the end, after a length scan).
  decoder->SeekSample(0);
  for (int i = 0; i < kProbeDecodes; ++i) {
    DecodeRequest request{};
    request.buffer = buffer.data();
    request.frameCount = kProbeFrames;
    const int r = decoder->DecodeSamples(&request);
    if (r == kDecodeData && request.frameCount > 0) {
      result = ProbeResult::kAudio;
      break;
    }
    if (r == kDecodeData) continue;
    result = r == kDecodeFailed ? ProbeResult::kFailed : ProbeResult::kNoAudio;
    break;
  }
  decoder->SeekSample(0);
  return result;
}

const char16_t* ProbeErrorText(ProbeResult result, WAudioDecoder* decoder) {
  if (result == ProbeResult::kFailed && decoder) {
    const char16_t** text = decoder->ErrorText();
    if (text && *text && **text && std::u16string_view(*text) != u"No error.") return *text;
  }
  return u"No audio in file.";
}

}  // namespace lyra
