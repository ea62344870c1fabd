#pragma once
// Pieces shared by the lyrabox-cli commands.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/VOdor.h"
#include "platform/WaveOutCapture.h"

namespace lyra::cli {

// An engine that is released with its owner.
struct EngineRelease {
  void operator()(VOdor* e) const {
    if (e) e->ReleaseEngine();
  }
};
using EngineHandle = std::unique_ptr<VOdor, EngineRelease>;

// A new engine (with the sound card, or with sink as its only device), or null with
// "Memory allocation fail." printed.
EngineHandle NewEngine();
EngineHandle NewCaptureEngine(CaptureSink sink);

// Loads path into engine; false with the engine's error text printed.
bool LoadOrReport(VOdor& engine, const char* path, int format = kFormatAuto);

// For a command that takes one FILE and nothing else: false with its usage line printed.
bool OneFileArgument(int argc, const char* command);

// Prints a UTF-16 error text to stderr on one line.
void PrintError(const char16_t* text);
void PrintError(const std::string& text);

// A 16-bit stereo WAVE file written as frames arrive; the sizes are filled in at
// Finish when the output can seek (a pipe or /dev/null keeps the streaming sizes).
class WaveWriter {
 public:
  ~WaveWriter();
  bool Open(const std::string& path, uint32_t sampleRate);
  bool Write(const void* frames, uint32_t count);
  bool Finish();
  uint64_t Frames() const { return frames_; }

 private:
  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace lyra::cli
