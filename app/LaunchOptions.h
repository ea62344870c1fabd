#pragma once
// What one start of the player is handed besides its command line. main builds it;
// tests that run the window in their own process build their own.
#include <functional>
#include <string>
#include <vector>

namespace lyra {

// Shows a warning text under its caption.
using WarningSink = std::function<void(const std::u16string& text, const std::u16string& caption)>;

struct LaunchOptions {
  // Added to the playlist once the window is up, as the add-music command adds them.
  std::vector<std::u16string> startFiles;
  // Where warnings go; empty: a modal warning box.
  WarningSink warningSink;
};

}  // namespace lyra
