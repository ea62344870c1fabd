#pragma once
// The player's command line: lyrabox [--no-box] [FILE|FOLDER|file://URI]...
// and the message a second start hands to the running player.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ListFeed.h"
#include "app/Startup.h"

namespace lyra {

struct CommandLine {
  // --no-box: warnings go to stderr instead of a box that waits for a click (for runs
  // without a user: tests, benchmarks, screenshots).
  bool noBox = false;
  std::vector<std::string> arguments;  // everything else, in order
};

CommandLine ParseCommandLine(int argc, char** argv);

// The registration and automation switch, recognised as the last thing on the line
// (ScanSwitches), unless that last argument names a file or folder that exists.
StartSwitch StartSwitchOf(const CommandLine& line);

// The local path a file URI names (file:///path or file://localhost/path, percent-
// decoded); nullopt for another scheme, a remote host or a broken escape.
std::optional<std::string> FileUriToPath(std::string_view uri);

// The file URI of a local path (its bytes as they are): everything but letters, digits,
// "-._~" and '/' percent-encoded, so spaces, non-ASCII and undecodable bytes survive.
std::string PathToFileUri(std::string_view path);

// The arguments as playlist entries: URIs decoded, relative names made absolute against
// cwd, folders marked to be searched. A name that cannot be read is left out with one
// line for it in skipped.
std::vector<ListFeed::Entry> ResolveStartArguments(const std::vector<std::string>& arguments,
                                                   const std::string& cwd,
                                                   std::vector<std::string>& skipped);

// A second start's message to the running player: bring the window up, or add these
// entries, play the first and bring the window up.
std::string EncodeHandOver(const std::vector<ListFeed::Entry>& entries);
// nullopt when the text is not such a message (or is cut short).
std::optional<std::vector<ListFeed::Entry>> DecodeHandOver(std::string_view message);

}  // namespace lyra
