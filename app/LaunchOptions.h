#pragma once
// What one start of the player is handed besides its command line.
#include <functional>
#include <string>

namespace lyra {

// Shows a warning text under its caption.
using WarningSink = std::function<void(const std::u16string& text, const std::u16string& caption)>;

struct LaunchOptions {
  // Where warnings go; empty: a modal warning box (or stderr with --no-box).
  WarningSink warningSink;
};

}  // namespace lyra
