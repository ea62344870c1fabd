#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/LaunchOptions.h"
#include "app/LyraboxApp.h"
#include "platform/Text.h"

namespace {

// Runs without a user (the end-to-end tests, benchmarks, screenshots) name the files to
// start with in LYRABOX_TEST_FILES, one a line, and set LYRABOX_TEST_NOBOX so that a
// warning, which would wait for a click, goes to stderr.
lyra::LaunchOptions OptionsFromEnvironment() {
  lyra::LaunchOptions options;
  if (const char* files = std::getenv("LYRABOX_TEST_FILES")) {
    const std::string all(files);
    size_t pos = 0;
    while (pos <= all.size()) {
      size_t end = all.find('\n', pos);
      if (end == std::string::npos) end = all.size();
      if (end > pos) options.startFiles.push_back(lyra::Utf8ToUtf16(all.substr(pos, end - pos)));
      pos = end + 1;
    }
  }
  if (std::getenv("LYRABOX_TEST_NOBOX")) {
    options.warningSink = [](const std::u16string& text, const std::u16string& caption) {
      std::fprintf(stderr, "%s: %s\n", lyra::Utf16ToUtf8(caption).c_str(), lyra::Utf16ToUtf8(text).c_str());
    };
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) { return lyra::RunLyrabox(argc, argv, OptionsFromEnvironment()); }
