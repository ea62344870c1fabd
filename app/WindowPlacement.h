#pragma once
// Where the main window was and how large: kept between runs with the player's state.
#include <cstdint>

namespace lyra {

struct WindowPlacement {
  int32_t x = 0;  // the window's client area on the desktop (its frame lies around it)
  int32_t y = 0;
  int32_t width = 0;  // 0: nothing kept
  int32_t height = 0;
  bool maximized = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

}  // namespace lyra
