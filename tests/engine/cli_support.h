#pragma once
// For the tests that run lyrabox-cli: its quoted path and a whole file as text.
#include <string>

#include "common/fixtures.h"

namespace lyra::test {

inline std::string Cli() { return "'" + BinPath("lyrabox-cli") + "'"; }

inline std::string ReadText(const std::string& path) {
  const auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace lyra::test
