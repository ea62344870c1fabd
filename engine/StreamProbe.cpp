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

ProbeResult ProbeFirstFrames(WAudioDecoder* decoder, const MappedFile& file, BlockQueue& source) {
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
  if (result == ProbeResult::kAudio && !decoder->SeekSample(0)) {
    decoder->DetachSource();
    source.SetMode(0);
    if (source.Append(file.Data(), file.Size()) != file.Size() ||
        !decoder->AttachSource(&source, 0, 0, 0))
      return ProbeResult::kFailed;
  }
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
