#include "engine/StreamOpen.h"


#include "engine/VOdor.h"
#include "platform/MulDiv.h"
#include "platform/Text.h"

namespace lyra {

bool MapIntoQueue(const std::string& path, MappedFile& file, BlockQueue& queue) {
  queue.SetMode(0);  // reference mode, empty
  if (!file.Open(path)) return false;
  if (file.Size() == 0 || queue.Append(file.Data(), file.Size()) != file.Size()) {
    queue.SetMode(0);
    file.Close();
    return false;
  }
  queue.MarkFileMapped(file.Data(), file.Size());
  return true;
}

uint32_t PlanStream(uint32_t rate, int32_t bufferMs, StreamGeometry* geometry) {
  if (rate == 0) return kErrUnknown;
  const int32_t n = MulDiv(bufferMs, 1, 50);
  uint64_t f = static_cast<uint64_t>(rate) * 50 / 1000;
  if (f == 0) f = 1;  // below 20 Hz: still one frame per decode
  const uint64_t c = 4 * f;
  // A crafted header (a rate of billions) or an absurd buffer setting must not make a
  // stream claim gigabytes: such a stream is refused as an allocation failure.
  if (n <= 0 || c * (static_cast<uint64_t>(n) + 1) > kMaxStreamBytes) return kErrMemory;
  if (geometry) {
    geometry->framesPerBlock = static_cast<uint32_t>(f);
    geometry->blockBytes = static_cast<uint32_t>(c);
    geometry->buffers = static_cast<uint32_t>(n);
  }
  return kErrNone;
}

bool ToNarrow(const char16_t* text, std::string* out) {
  try {
    *out = Utf16ToUtf8(std::u16string(text));
    return true;
  } catch (...) {
    return false;
  }
}

bool ToWide(const char* text, std::u16string* out) {
  try {
    *out = Utf8ToUtf16(std::string(text));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace lyra
