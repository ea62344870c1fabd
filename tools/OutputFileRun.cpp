/*
 * Picks an encoder format from a file name and runs a playback that ends in a file. The run blocks
 * the caller: it starts the engine, polls until the engine is neither playing nor paused, then
 * stops it. Success is judged by the engine's error text, not by a return value.
 */
#include "tools/OutputFileRun.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/CliCommon.h"

namespace lyra::cli {

int EncoderFormatOf(const std::string& out) {
  const size_t dot = out.rfind('.');
  // A dot before the last slash belongs to a folder: music.d/song has no extension and gives 0.
  if (dot == std::string::npos || out.find('/', dot) != std::string::npos) return 0;
  std::string ext = out.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Entry {
    const char* ext;
    int format;
  };
  static constexpr Entry kTable[] = {{"mp3", 1}, {"ogg", 2}, {"wav", 3}, {"raw", 4}, {"pcm", 4},
                                     {"flac", 5}, {"oga", 6}, {"aac", 8}};
  for (const Entry& e : kTable)
    if (ext == e.ext) return e.format;
  return 0;
}

int WriteOutputFile(VOdor* engine, const std::string& out, int format) {
  if (!engine->SetOutputFile(out.c_str(), format, 0) || !engine->StartPlayback()) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  std::string ended;  // what ended the playback: a decoder's failure has its text
  for (;;) {
    PlaybackStatus s{};
    engine->QueryStatus(&s);
    if (!s.playing && !s.paused) {
      // Saved before the stop, because the text read after it comes first and this one is the
      // fallback.
      ended = engine->LastErrorText();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The stop completes the file; a file that could not be written leaves its text.
  engine->StopPlayback();
  std::string text = engine->LastErrorText();
  if (text == "No error.") text = ended;
  if (text != "No error.") {
    PrintError(text);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
