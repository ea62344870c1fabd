/*
 * Prints error texts to stderr and writes 16-bit stereo WAVE output as frames arrive. Open puts
 * out a header with the largest possible sizes, Write appends frames and counts them, and Finish
 * goes back to replace the header with the true sizes. Finish has to be called for that, since the
 * destructor only closes the file.
 */
#include "tools/CliCommon.h"

#include <cstring>

#include "platform/Text.h"

namespace lyra::cli {
namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void MakeHeader(uint8_t h[44], uint32_t rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts the 36 header bytes after this field, so 1000 data bytes give 1036; near
  // the 32-bit limit it is clamped instead of wrapping.
  PutLe32(h + 4, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, 2);
  PutLe32(h + 24, rate);
  PutLe32(h + 28, rate * 4);
  PutLe16(h + 32, 4);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes);
}

}  // namespace

void PrintError(const char16_t* text) {
  PrintError(text ? Utf16ToUtf8(std::u16string(text)) : std::string("Unknown error."));
}

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

WaveWriter::~WaveWriter() {
  if (ownsFile_ && file_) std::fclose(file_);
}

bool WaveWriter::Open(const std::string& path, uint32_t sampleRate) {
  if (path == "-") {
    file_ = stdout;
  } else {
    file_ = std::fopen(path.c_str(), "wb");
    ownsFile_ = true;
  }
  if (!file_) return false;
  rate_ = sampleRate;
  uint8_t h[44];
  MakeHeader(h, rate_, 0xFFFFFFFFu);  // streaming sizes until Finish knows better
  return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool WaveWriter::Write(const void* frames, uint32_t count) {
  frames_ += count;
  return std::fwrite(frames, 4, count, file_) == count;
}

bool WaveWriter::Finish() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0;
  // An output that cannot seek keeps its first header, and that still counts as success.
  if (ok && file_ != stdout && std::fseek(file_, 0, SEEK_SET) == 0) {
    uint64_t bytes = frames_ * 4;
    uint8_t h[44];
    MakeHeader(h, rate_, bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes));
    ok = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  }
  if (ownsFile_) {
    // fclose stands first so that the file is closed even after an earlier failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
  }
  return ok;
}

}  // namespace lyra::cli
