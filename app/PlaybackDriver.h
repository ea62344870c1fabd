#pragma once
// The playback driver: the background thread that owns the engine and walks the
// playlist from top to bottom and round again. The user-interface thread steers it only
// by stopping, pausing or resuming the engine's stream and by leaving a requested index.
//
// Threads: runs on its own std::thread for the life of the main window; it ends when
// window->Sleep reports a shutdown (or no engine can be made), releasing its engine.
#include <cstdint>
#include <string>

namespace lyra {

class DriverWindow;
class VOdor;

using EngineFactory = VOdor* (*)();

// Returns 0. Does nothing without a window.
uint32_t PlaybackDriver(DriverWindow* window, EngineFactory createEngine);

// A tray tip that fits the tray's 127 units: a longer one loses its start to "...", so
// the file name at the end of a path stays visible.
std::u16string ShortenTrayTip(const std::u16string& tip);

// The item text in the narrow encoding (UTF-8) for LoadFile; false when the text cannot
// be converted faithfully (an embedded NUL, a surrogate no file name can hold).
bool ToNarrowPath(const std::u16string& text, std::string& narrow);

}  // namespace lyra
