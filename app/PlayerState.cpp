/*
 * Keeps the player's state between runs as a small text file: a marker line, keyed values in a
 * fixed order, the item list and an end line. Loading accepts a file whole or not at all; one that
 * fails a check is renamed aside where possible, and the player starts from defaults. Saving
 * writes a second file and renames it over the old one, either on the caller's thread or on a
 * background writer that holds just the newest state posted. One lock guards the hand-over between
 * threads, another admits one file write at a time.
 */
#include "app/PlayerState.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace lyra {
namespace {

// Compared as the whole first line, so changing the number makes ParsePlayer refuse files written
// before the change, and Load then moves them aside.
constexpr char kMagic[] = "lyrabox-state 1";
constexpr char kFileName[] = "state";

// One value a line: a backslash, a line feed and a carriage return are escaped, so any
// file name (its bytes as they are) fits on one line.
std::string Escape(const std::u16string& text) {
  const std::string bytes = Utf16ToUtf8(text);
  std::string out;
  out.reserve(bytes.size());
  // Going byte by byte is sound because UTF-8 uses no byte below 0x80 inside a multi-byte
  // character, so a backslash or line feed found here is a real one.
  for (char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape and refuses what Escape cannot produce: a backslash at the end of the line, or
// one before any character but a backslash, n or r.
bool Unescape(std::string_view line, std::u16string& text) {
  std::string bytes;
  bytes.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      bytes += line[i];
      continue;
    }
    if (++i == line.size()) return false;
    switch (line[i]) {
      case '\\': bytes += '\\'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      default: return false;
    }
  }
  text = Utf8ToUtf16(bytes);
  return true;
}

// The whole text must be the number: from_chars skips no blanks and takes no plus sign, an empty
// text or a value too large for T gives an error, and trailing characters leave ptr short of end.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseDouble(std::string_view text, double& value) {
  if (text.empty() || text.size() > 40) return false;
  // strtod needs a terminated string, which a view into the file's text is not.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  return errno == 0 && end == copy.c_str() + copy.size();
}

// Lines of text, each without its line feed; the last line must end in one.
class Lines {
 public:
  // Holds a reference, and the views handed out point into the same string, so the text must
  // outlive both.
  explicit Lines(const std::string& text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) return false;  // a cut-off last line
    line = std::string_view(text_).substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

// Creates each missing folder from the top down: for "/a/b" it tries "/a", then "/a/b". The search
// starts at 1 to step over the root's slash.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // EEXIST also comes back when a plain file has the name, which is why the finished path is
    // checked with stat below.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, as retrying it could loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The order of the lines is part of the format: ParsePlayer asks for the same keys in the same
// sequence, so a line added or moved here must be changed there too.
std::string SerializePlayer(const SavedPlayer& s) {
  std::string out;
  size_t guess = 256;
  for (const auto& item : s.items) guess += item.size() + 2;
  out.reserve(guess);
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += ' ';
    out += value;
    out += '\n';
  };
  out += kMagic;
  out += '\n';
  line("volume", std::to_string(s.volume));
  line("mode", std::to_string(s.playMode));
  line("playing", std::to_string(s.playing));
  line("position", std::to_string(s.positionMs));
  line("window", std::to_string(s.windowX) + ' ' + std::to_string(s.windowY) + ' ' +
                     std::to_string(s.windowWidth) + ' ' + std::to_string(s.windowHeight) + ' ' +
                     (s.windowMaximized ? "1" : "0"));
  line("replaygain", std::to_string(s.replayGainMode));
  char preamp[40];
  // 17 significant digits are enough for a double to read back as exactly the same value.
  std::snprintf(preamp, sizeof preamp, "%.17g", s.replayGainPreampDb);
  line("preamp", preamp);
  line("file-folder", Escape(s.lastFileFolder));
  line("folder-folder", Escape(s.lastFolderFolder));
  line("items", std::to_string(s.items.size()));
  for (const auto& item : s.items) {
    out += Escape(item);
    out += '\n';
  }
  out += "end\n";
  return out;
}

std::optional<SavedPlayer> ParsePlayer(const std::string& text) {
  Lines lines(text);
  std::string_view l;
  if (!lines.Next(l) || l != kMagic) return std::nullopt;
  SavedPlayer s;
  // Takes the next line and yields what follows the key and one space: "volume 80" gives "80". An
  // empty value passes, as with a folder never set, since the space is still there.
  auto value = [&](const char* key, std::string_view& v) {
    if (!lines.Next(l)) return false;
    const size_t n = std::strlen(key);
    if (l.size() < n + 1 || l.substr(0, n) != key || l[n] != ' ') return false;
    v = l.substr(n + 1);
    return true;
  };
  std::string_view v;
  if (!value("volume", v) || !ParseNumber(v, s.volume) || s.volume < 0 || s.volume > 100)
    return std::nullopt;
  if (!value("mode", v) || !ParseNumber(v, s.playMode)) return std::nullopt;
  if (!value("playing", v) || !ParseNumber(v, s.playing) || s.playing < -1) return std::nullopt;
  if (!value("position", v) || !ParseNumber(v, s.positionMs)) return std::nullopt;
  if (!value("window", v)) return std::nullopt;
  {
    int32_t f[5];
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
      const size_t space = v.find(' ', at);
      const std::string_view part = v.substr(at, space == std::string_view::npos ? v.npos : space - at);
      // A space must follow the first four numbers and none the fifth. "10 20 800 600" fails at i
      // = 3, where no space is found; a sixth number fails at i = 4, where one is.
      if (!ParseNumber(part, f[i]) || (space == std::string_view::npos) != (i == 4)) return std::nullopt;
      at = space + 1;
    }
    if (f[2] < 0 || f[3] < 0 || (f[4] != 0 && f[4] != 1)) return std::nullopt;
    s.SetWindowGeometry(f[0], f[1], f[2], f[3], f[4] == 1);
  }
  if (!value("replaygain", v) || !ParseNumber(v, s.replayGainMode)) return std::nullopt;
  if (!value("preamp", v) || !ParseDouble(v, s.replayGainPreampDb)) return std::nullopt;
  if (!value("file-folder", v) || !Unescape(v, s.lastFileFolder)) return std::nullopt;
  if (!value("folder-folder", v) || !Unescape(v, s.lastFolderFolder)) return std::nullopt;
  size_t count = 0;
  // Each item takes at least its line feed, so a true count cannot exceed the size of the text.
  // Checking this before the resize keeps a damaged count from asking for a huge allocation.
  if (!value("items", v) || !ParseNumber(v, count) || count > text.size()) return std::nullopt;
  s.items.resize(count);
  for (size_t i = 0; i < count; ++i)
    if (!lines.Next(l) || !Unescape(l, s.items[i])) return std::nullopt;
  if (!lines.Next(l) || l != "end" || !lines.AtEnd()) return std::nullopt;
  // Can be checked only once the count is known. With no items just -1 passes.
  if (s.playing >= static_cast<int32_t>(count)) return std::nullopt;
  return s;
}

PlayerStateStore::PlayerStateStore(std::string folder)
    : folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {}

// Waits for the posted state to be written, then stops the writer. The join is needed because the
// thread uses this object's members, and destroying a joinable std::thread ends the program.
PlayerStateStore::~PlayerStateStore() {
  Flush();
  {
    std::lock_guard<std::mutex> l(lock_);
    quit_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// Relative values are passed over. With neither variable usable the result is empty, which makes
// FilePath empty, Load return defaults and Write fail.
std::string PlayerStateStore::DefaultFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/lyrabox";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.local/state/lyrabox";
  return {};
}

std::string PlayerStateStore::FilePath() const {
  return folder_.empty() ? std::string() : folder_ + "/" + kFileName;
}

SavedPlayer PlayerStateStore::Load() {
  const std::string path = FilePath();
  if (path.empty()) return {};
  // O_NONBLOCK keeps the open from hanging if the path is a pipe without a writer; the fstat check
  // then turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // No file yet is the normal first start, so it goes unreported.
    if (errno != ENOENT)
      std::fprintf(stderr, "lyrabox: cannot read %s (%s); starting with an empty list\n",
                   path.c_str(), std::strerror(errno));
    return {};
  }
  std::string text;
  struct stat st;
  // Far beyond any list (a million long paths): anything bigger is not ours.
  constexpr off_t kMaxBytes = off_t{1} << 30;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBytes;
  if (ok) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > static_cast<size_t>(kMaxBytes)) ok = false;  // grew while read
      if (!ok) break;
    }
  }
  ::close(fd);
  std::optional<SavedPlayer> parsed;
  if (ok) parsed = ParsePlayer(text);
  if (parsed) return std::move(*parsed);
  // Kept for the user to look at; the next save starts a fresh file.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside = path + ".damaged-" + stamp;
  // rename would replace an existing file, so a name already taken within the same second gets
  // "-1", "-2" and so on.
  for (int i = 1; access(aside.c_str(), F_OK) == 0; ++i)
    aside = path + ".damaged-" + stamp + "-" + std::to_string(i);
  if (::rename(path.c_str(), aside.c_str()) == 0)
    std::fprintf(stderr, "lyrabox: %s is damaged; kept as %s, starting with an empty list\n",
                 path.c_str(), aside.c_str());
  else
    std::fprintf(stderr, "lyrabox: %s is damaged and cannot be moved aside (%s); starting with an empty list\n",
                 path.c_str(), std::strerror(errno));
  return {};
}

bool PlayerStateStore::Write(const SavedPlayer& state) {
  // SaveNow's caller and the writer thread may both get here, and they share one temporary name.
  std::lock_guard<std::mutex> one(writeLock_);
  const std::string path = FilePath();
  if (path.empty() || !MakeFolders(folder_)) return false;
  const std::string temp = path + ".new";
  const std::string text = SerializePlayer(state);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The data must be on disk before the rename; otherwise a power cut could leave the new name on
  // an incomplete file.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // unlink may change errno, which the callers read for their message.
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool PlayerStateStore::SaveNow(const SavedPlayer& state) {
  {
    // This one is newer than anything posted; a write under way ends first, so an older
    // state can never land over it.
    std::unique_lock<std::mutex> l(lock_);
    pending_.reset();
    cv_.wait(l, [this] { return !writing_; });
  }
  const bool ok = Write(state);
  const int err = errno;
  std::lock_guard<std::mutex> l(lock_);
  NoteResult(ok, err);
  return ok;
}

void PlayerStateStore::Post(SavedPlayer state) {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (quit_) return;
    // Replaces a state still waiting: three posts during one write lead to a single further write,
    // of the third.
    pending_ = std::move(state);
    if (!writer_.joinable()) writer_ = std::thread(&PlayerStateStore::Run, this);
  }
  cv_.notify_all();
}

void PlayerStateStore::Flush() {
  std::unique_lock<std::mutex> l(lock_);
  cv_.wait(l, [this] { return !pending_ && !writing_; });
}

// Call with lock_ held. Every failure is counted, but a success must come before the next message
// is printed.
void PlayerStateStore::NoteResult(bool ok, int err) {
  if (ok) {
    reported_ = false;
    return;
  }
  ++failures_;
  // One line for a run of failures (a full disk fails every save until it has room).
  if (!reported_)
    std::fprintf(stderr, "lyrabox: cannot save the list to %s (%s); the last saved one stays\n",
                 FilePath().c_str(), std::strerror(err));
  reported_ = true;
}

void PlayerStateStore::Run() {
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    cv_.wait(l, [this] { return quit_ || pending_; });
    // quit_ is looked at only through this test, so a state still pending is written before the
    // thread ends.
    if (!pending_) return;  // quit with nothing left to write
    SavedPlayer state = std::move(*pending_);
    pending_.reset();
    // Set before the lock is released, so Flush cannot take the emptied pending_ for a finished
    // save. The write itself runs unlocked, so Post need not wait for the disk.
    writing_ = true;
    l.unlock();
    const bool ok = Write(state);
    const int err = errno;
    l.lock();
    writing_ = false;
    NoteResult(ok, err);
    cv_.notify_all();
  }
}

}  // namespace lyra
