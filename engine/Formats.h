#pragma once
// The file-name extensions the engine recognises, with the stream format each one opens
// as and the MIME types a desktop gives such files. The player's folder scan, drop
// filter, file dialog and desktop file are all taken from this one table.
#include <span>

namespace lyra {

struct PlayableExtension {
  const char* extension;  // lower case, without the dot
  int format;             // FormatCode
  const char* mimeTypes;  // ';'-separated
};

// In the order the engine checks them; the first match wins.
std::span<const PlayableExtension> PlayableExtensions();

}  // namespace lyra
