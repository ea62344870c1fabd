/*
 * Supplies the commands with engines, error lines on stderr and a WAVE writer. Each new engine is
 * wrapped in a handle that releases it, and a failed creation is reported before the null handle
 * is returned. WaveWriter needs Open, Write and Finish in that order: Open writes a provisional
 * header, Write counts the frames, and Finish puts the real size in the header.
 */
#include "tools/CliCommon.h"

#include <cstring>
#include <utility>

#include "engine/VOdorCapture.h"
#include "platform/Text.h"
#include "platform/WaveHeader.h"

namespace lyra::cli {
void PrintError(const char16_t* text) {
  PrintError(text ? Utf16ToUtf8(std::u16string(text)) : std::string("Unknown error."));
}

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

namespace {

EngineHandle Reported(VOdor* engine) {
  if (!engine) PrintError("Memory allocation fail.");
  return EngineHandle(engine);
}

}  // namespace

EngineHandle NewEngine() { return Reported(CreateEngine()); }

EngineHandle NewCaptureEngine(CaptureSink sink) { return Reported(CreateCaptureEngine(std::move(sink))); }

bool LoadOrReport(VOdor& engine, const char* path, int format) {
  if (engine.LoadFile(path, format)) return true;
  PrintError(engine.LastErrorText());
  return false;
}

bool OneFileArgument(int argc, const char* command) {
  if (argc == 1) return true;
  std::fprintf(stderr, "usage: lyrabox-cli %s FILE\n", command);
  return false;
}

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
  uint8_t h[kWaveHeaderBytes];
  MakeWaveHeader(h, rate_, kWaveStreamingBytes);  // until Finish knows better
  return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool WaveWriter::Write(const void* frames, uint32_t count) {
  // A frame is 4 bytes, two 16-bit samples, so 1000 frames give a data size of 4000 in Finish.
  frames_ += count;
  return std::fwrite(frames, 4, count, file_) == count;
}

bool WaveWriter::Finish() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0;
  // A failed seek isn't an error: ok stays true and the streaming sizes stay in the header.
  if (ok && file_ != stdout && std::fseek(file_, 0, SEEK_SET) == 0) {
    uint8_t h[kWaveHeaderBytes];
    MakeWaveHeader(h, rate_, frames_ * 4);
    ok = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  }
  if (ownsFile_) {
    // The fclose stands first so that the file is closed even when an earlier step failed.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
  }
  return ok;
}

}  // namespace lyra::cli
