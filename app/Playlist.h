#pragma once
// Toolkit-neutral pieces of the playlist: the folder search, the name filters and the
// open-file dialog's result. Paths are UTF-16; on disk they are UTF-8 with undecodable
// bytes carried as lone surrogates (platform/Text.h), so every name round-trips.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lyra {

// Wildcard match as the file search does it: '*' any run, '?' one unit, letters
// compared without regard to (ASCII) case.
bool MatchPattern(const std::u16string& name, const std::u16string& pattern);

// The drop filter: ".mp3" anywhere in the path, without regard to case.
bool ContainsMusicExtension(const std::u16string& path);

// Whether the last name of path ends in an extension the engine plays (engine/Formats.h),
// without regard to case.
bool IsPlayableName(std::u16string_view path);

// The open-file dialog's first filter: every playable extension, as "*.mp3 *.MP3 ...".
std::u16string PlayableFilterPatterns();

// folder joined with name by one '/' (a folder that already ends in one gets no second).
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

// Searches folder (ending in '/') and its subfolders depth first. Names within a folder
// are taken in byte order; each name that matches pattern is passed to add as folder +
// name, and each real subfolder (not a symbolic link, so a link loop cannot trap the
// search) is searched at once, before the next name. Only regular files and folders
// (perhaps behind a link) are added: FIFOs, devices, sockets and dangling links are
// not. A folder that cannot be listed adds nothing.
void ScanFolder(const std::u16string& folder, const std::u16string& pattern,
                const std::function<void(const std::u16string&)>& add);

// The same search with a test of each name; it ends early, adding nothing more, once
// stop returns true (asked between names).
void ScanFolder(const std::u16string& folder,
                const std::function<bool(const std::u16string& name)>& match,
                const std::function<void(const std::u16string&)>& add,
                const std::function<bool()>& stop = {});

// The open-file dialog's choice as the multi-string result: one file gives its full path;
// several files of one folder give the folder and then each name, each terminated, with
// one more terminator at the end.
std::u16string BuildOpenFileResult(const std::vector<std::u16string>& paths);

// The full paths a result names, in order: one path, or the folder joined with each name.
std::vector<std::u16string> ParseOpenFileResult(const std::u16string& result);

}  // namespace lyra
