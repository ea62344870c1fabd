/*
 * Turns the program's arguments into playlist entries, and packs such entries into a byte message
 * and back. ParseCommandLine splits off the one option; StartSwitchOf and ResolveStartArguments
 * then read the remaining words, the first looking for a switch, the second for names on disk.
 * FileUriToPath serves the resolver, while EncodeHandOver and DecodeHandOver must agree on one
 * format. The functions keep no state between calls; failures come back as nullopt or as lines in
 * skipped.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace lyra {
namespace {

// Opens each message and is compared byte for byte on decoding, so a change to the format needs a
// different text here.
constexpr char kHandOverMagic[] = "lyrabox-open 1\n";

// Gives -1 for a non-digit, the same value FileUriToPath uses for a digit past the end, so one
// test there covers both.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only text is folded to lower case, and only its ASCII letters: prefix must be given in lower
// case or it cannot match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-box") == 0)
      line.noBox = true;
    else
      line.arguments.emplace_back(argv[i]);
  }
  return line;
}

StartSwitch StartSwitchOf(const CommandLine& line) {
  // Besides answering for an empty line, this guards back() below, which needs at least one
  // argument.
  if (line.arguments.empty()) return StartSwitch::None;
  struct stat st;
  if (stat(line.arguments.back().c_str(), &st) == 0) return StartSwitch::None;  // a name, not a switch
  std::u16string joined;
  for (size_t i = 0; i < line.arguments.size(); ++i) {
    if (i) joined += u' ';
    joined += Utf8ToUtf16(line.arguments[i]);
  }
  return ScanSwitches(joined);
}

std::optional<std::string> FileUriToPath(std::string_view uri) {
  if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return std::nullopt;
    // The prefix test alone would also let "localhost:80" through; with the length fixed at 9,
    // only the bare name passes.
    if (!host.empty() && host.size() != 9) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // Also reached by the form without "//", such as "file:/a"; a relative "file:a" ends here.
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // A query or fragment is no part of a file's name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // The bounds are checked per digit, so "%4" at the end fails as a broken escape. For "%4A", hi
    // is 4 and lo is 10, giving 74, the letter J.
    const int hi = i + 1 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;  // no file name holds one
    path += c;
    i += 2;
  }
  return path;
}

std::string PathToFileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The worst case is every byte escaped, three characters for one.
  out.reserve(out.size() + path.size() * 3);
  // The unsigned type matters: a byte of 0x80 or more held in a signed char could make c >> 4 a
  // negative index into kHex. Byte 0xE6 becomes "%E6".
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<ListFeed::Entry> ResolveStartArguments(const std::vector<std::string>& arguments,
                                                   const std::string& cwd,
                                                   std::vector<std::string>& skipped) {
  std::vector<ListFeed::Entry> out;
  for (const std::string& arg : arguments) {
    std::string path = arg;
    if (arg.find("://") != std::string::npos || StartsWithNoCase(arg, "file:")) {
      std::optional<std::string> local = FileUriToPath(arg);
      if (!local) {
        skipped.push_back("lyrabox: " + arg + ": not a local file; skipped");
        continue;
      }
      path = *local;
    }
    if (path.empty()) continue;
    if (path[0] != '/') path = (std::filesystem::path(cwd) / path).string();
    // Normalising works on the text alone, without reading the disk: "/music/a/../b/" becomes
    // "/music/b/", and the next line drops the last slash. The size test there keeps the root "/"
    // whole.
    path = std::filesystem::path(path).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      skipped.push_back("lyrabox: " + arg + ": " + std::strerror(errno) + "; skipped");
      continue;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // Pipes, sockets and devices stop here; stat follows symbolic links, so a link to a regular
    // file passes.
    if (!folder && !S_ISREG(st.st_mode)) {
      skipped.push_back("lyrabox: " + arg + ": not a file or folder; skipped");
      continue;
    }
    // A folder needs read permission to list its names and execute permission to reach what is
    // inside.
    if (access(path.c_str(), folder ? R_OK | X_OK : R_OK) != 0) {
      skipped.push_back("lyrabox: " + arg + ": " + std::strerror(errno) + "; skipped");
      continue;
    }
    out.push_back({Utf8ToUtf16(path), folder});
  }
  return out;
}

// Each entry is a kind letter, the UTF-8 path and a NUL, which works as the separator because a
// file name cannot contain one. No entries at all still gives a valid message, the magic followed
// by E.
std::string EncodeHandOver(const std::vector<ListFeed::Entry>& entries) {
  std::string out = kHandOverMagic;
  for (const ListFeed::Entry& e : entries) {
    out += e.folder ? 'D' : 'F';
    out += Utf16ToUtf8(e.path);
    out += '\0';
  }
  out += 'E';  // the end: a message cut short is not taken
  return out;
}

std::optional<std::vector<ListFeed::Entry>> DecodeHandOver(std::string_view message) {
  const std::string_view magic = kHandOverMagic;
  if (message.substr(0, magic.size()) != magic) return std::nullopt;
  message.remove_prefix(magic.size());
  std::vector<ListFeed::Entry> out;
  for (;;) {
    if (message.empty()) return std::nullopt;
    const char kind = message[0];
    // E must be the very last byte, so anything after it rejects the whole message.
    if (kind == 'E') return message.size() == 1 ? std::optional(std::move(out)) : std::nullopt;
    if (kind != 'D' && kind != 'F') return std::nullopt;
    const size_t end = message.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    // For "F/a", NUL, "E" the NUL is at 3, so the path is the 2 bytes from 1; removing 4 bytes
    // leaves "E" for the next round.
    const std::string path(message.substr(1, end - 1));
    if (path.empty() || path[0] != '/') return std::nullopt;
    out.push_back({Utf8ToUtf16(path), kind == 'D'});
    message.remove_prefix(end + 1);
  }
}

}  // namespace lyra
