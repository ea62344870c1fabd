/*
 * Matches names against wildcards and extensions, walks folder trees, and converts between a list
 * of chosen paths and one multi-string. The pattern form of ScanFolder wraps MatchPattern as its
 * name test, and both forms run the recursive ScanLevel, which hands each hit to the caller's add
 * function as it is found. BuildOpenFileResult and ParseOpenFileResult are two ends of one format,
 * so a change to the terminators in one needs the same change in the other. Nothing here keeps
 * state between calls.
 */
#include "app/Playlist.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "engine/Formats.h"
#include "platform/Text.h"

namespace lyra {
namespace {

char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

// On a mismatch the latest '*' takes one more unit of the name and matching resumes just after
// that '*'. With "a.mp3.mp3" and "*.mp3", the pattern is used up at the first ".mp3" while name
// remains, so the '*' grows until it covers "a.mp3" and the second ".mp3" ends both. Only the
// latest '*' needs remembering, since an earlier one taking more could not help a later one that
// can already take any run.
bool MatchFrom(const std::u16string& s, size_t i, const std::u16string& p, size_t j) {
  // Iterative glob with one backtrack point per '*'.
  size_t starP = std::u16string::npos, starS = 0;
  while (i < s.size()) {
    if (j < p.size() && (p[j] == u'?' || (p[j] != u'*' && FoldCase(p[j]) == FoldCase(s[i])))) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == u'*') {
      starP = j++;
      starS = i;
    } else if (starP != std::u16string::npos) {
      j = starP + 1;
      i = ++starS;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == u'*') ++j;
  // The name is used up here, so whatever is left of the pattern must have been only '*', each
  // matching an empty run.
  return j == p.size();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool MatchPattern(const std::u16string& name, const std::u16string& pattern) {
  return MatchFrom(name, 0, pattern, 0);
}

bool ContainsMusicExtension(const std::u16string& path) {
  static constexpr char16_t kExt[] = u".mp3";
  constexpr size_t n = std::size(kExt) - 1;
  if (path.size() < n) return false;
  for (size_t i = 0; i + n <= path.size(); ++i) {
    size_t k = 0;
    while (k < n && FoldCase(path[i + k]) == kExt[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool IsPlayableName(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const size_t slash = path.rfind(u'/');
  // The last dot belongs to a folder's name, as in "/a.b/song" (dot at 2, slash at 4), so the file
  // itself has no extension.
  if (slash != std::u16string_view::npos && slash > dot) return false;
  const std::u16string_view ext = path.substr(dot + 1);
  for (const PlayableExtension& e : PlayableExtensions()) {
    const size_t n = std::char_traits<char>::length(e.extension);
    // Equal lengths are required first, so the loop below cannot run past ext and "mp3x" does not
    // pass for "mp3". Only the path's side is folded, so the table's extensions have to be lower
    // case to match.
    if (ext.size() != n) continue;
    size_t k = 0;
    while (k < n && FoldCase(ext[k]) == static_cast<unsigned char>(e.extension[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

std::u16string PlayableFilterPatterns() {
  // Both cases: a dialog may compare names case-sensitively.
  std::u16string out;
  for (const PlayableExtension& e : PlayableExtensions()) {
    std::u16string lower, upper;
    for (const char* c = e.extension; *c; ++c) {
      lower += static_cast<char16_t>(*c);
      upper += static_cast<char16_t>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    }
    if (!out.empty()) out += u' ';
    out += u"*." + lower + u" *." + upper;
  }
  return out;
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && folder.back() == u'/') return folder + name;
  return folder + u'/' + name;
}

namespace {

// false when stopped.
bool ScanLevel(const std::u16string& folder,
               const std::function<bool(const std::u16string& name)>& match,
               const std::function<void(const std::u16string&)>& add,
               const std::function<bool()>& stop) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(Utf16ToUtf8(folder).c_str()));
  // A folder that cannot be opened counts as searched, so its siblings still get their turn; false
  // is kept for a stop.
  if (!dir) return true;
  struct Entry {
    std::string name;
    bool isFolder;  // a real folder, searched
    bool addable;   // a regular file or a folder, perhaps behind a link; never a FIFO,
                    // device or socket, which would only hang or fail the open later
  };
  // The whole folder is read before any name is handled: sorting needs all the names, and the
  // handle can then be closed before the recursion.
  std::vector<Entry> entries;
  int fd = dirfd(dir.get());
  while (dirent* e = readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool isFolder = false, addable = false;
    struct stat st;
    switch (e->d_type) {
      case DT_DIR: isFolder = addable = true; break;
      case DT_REG: addable = true; break;
      case DT_LNK:
      case DT_UNKNOWN:
        // The first fstatat looks at the entry itself, so a link never sets isFolder and is not
        // descended into. For a link the second one looks at its target, which decides whether it
        // can be added. A failure of either leaves addable false.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        isFolder = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode) && fstatat(fd, e->d_name, &st, 0) != 0) break;  // dangling
        addable = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
        break;
      default: break;  // FIFO, device, socket
    }
    entries.push_back({e->d_name, isFolder, addable});
  }
  dir.reset();  // no descriptor held open per level of the tree
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : entries) {
    if (stop && stop()) return false;
    std::u16string name = Utf8ToUtf16(e.name);
    // The name test governs adding only: a subfolder that does not match is still searched. folder
    // must already end in '/', as it is joined here without a check.
    if (e.addable && match(name)) add(folder + name);
    if (e.isFolder && !ScanLevel(folder + name + u'/', match, add, stop)) return false;
  }
  return true;
}

}  // namespace

void ScanFolder(const std::u16string& folder,
                const std::function<bool(const std::u16string& name)>& match,
                const std::function<void(const std::u16string&)>& add,
                const std::function<bool()>& stop) {
  ScanLevel(folder, match, add, stop);
}

void ScanFolder(const std::u16string& folder, const std::u16string& pattern,
                const std::function<void(const std::u16string&)>& add) {
  ScanLevel(folder, [&pattern](const std::u16string& name) { return MatchPattern(name, pattern); },
            add, {});
}

std::u16string BuildOpenFileResult(const std::vector<std::u16string>& paths) {
  std::u16string out;
  if (paths.empty()) return out;
  if (paths.size() == 1) {
    out = paths[0];
    out += u'\0';
    out += u'\0';
    return out;
  }
  auto folderOf = [](const std::u16string& p) {
    size_t slash = p.rfind(u'/');
    // For a file in the root, as "/a.mp3", the slash is the whole folder and is kept; JoinPath
    // then adds no second one.
    return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash == 0 ? 1 : slash);
  };
  std::u16string folder = folderOf(paths[0]);
  out = folder;
  out += u'\0';
  for (const auto& p : paths) {
    if (folderOf(p) != folder) return {};  // the dialog lists one folder at a time
    size_t slash = p.rfind(u'/');
    out += p.substr(slash + 1);
    out += u'\0';
  }
  out += u'\0';
  return out;
}

std::vector<std::u16string> ParseOpenFileResult(const std::u16string& result) {
  std::vector<std::u16string> out;
  size_t end = result.find(u'\0');
  if (end == std::u16string::npos) end = result.size();
  std::u16string first = result.substr(0, end);
  if (first.empty()) return out;
  // A terminator or the end straight after the first string means there are no names, so that
  // string is a full path and not a folder.
  if (end + 1 >= result.size() || result[end + 1] == u'\0') {
    out.push_back(first);
    return out;
  }
  size_t pos = end + 1;
  while (pos < result.size()) {
    size_t next = result.find(u'\0', pos);
    if (next == std::u16string::npos) next = result.size();
    if (next == pos) break;  // the empty string that ends the list
    // For "/m", "a.mp3", "b.mp3", each with its terminator and one more at the end, pos goes 3, 9,
    // 15. The first two give "/m/a.mp3" and "/m/b.mp3"; at 15 the string is empty and the loop
    // ends.
    out.push_back(JoinPath(first, result.substr(pos, next - pos)));
    pos = next + 1;
  }
  return out;
}

}  // namespace lyra
