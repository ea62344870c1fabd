#include "app/Startup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lyra {
namespace {

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

bool EqualNoCase(const std::u16string& a, size_t from, const char16_t* b) {
  size_t i = from;
  for (; *b; ++b, ++i) {
    if (i >= a.size() || Fold(a[i]) != Fold(*b)) return false;
  }
  return i == a.size();
}

struct SwitchName {
  const char16_t* name;
  StartSwitch value;
};
constexpr SwitchName kSwitches[] = {
    {u"UnregServer", StartSwitch::UnregServer},
    {u"RegServer", StartSwitch::RegServer},
    {u"Automation", StartSwitch::Automation},
    {u"Embedding", StartSwitch::Embedding},
};

}  // namespace

StartSwitch ScanSwitches(const std::u16string& line) {
  size_t pos = 0;
  for (;;) {
    pos = line.find_first_of(u"-/", pos);
    if (pos == std::u16string::npos) return StartSwitch::None;
    ++pos;
    // In "/tmp/a -regserver" the text after each slash runs to the end of the line and fits no
    // name; only after the dash at index 7 does "regserver" match.
    for (const auto& s : kSwitches)
      if (EqualNoCase(line, pos, s.name)) return s.value;
  }
}

namespace {

// A folder only this user can use: ours, a real folder (not a link), closed to others.
bool PrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string InstanceLock::FallbackFolder() {
  // Where a login's XDG_RUNTIME_DIR normally is, so a start without the variable meets
  // the one with it.
  const std::string run = "/run/user/" + std::to_string(getuid());
  if (PrivateFolder(run)) return run;
  const std::string tmp = "/tmp/lyrabox-" + std::to_string(getuid());
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Ours but opened to others (by hand, or a umask at its making): closed again. Someone
  // else's, or a link: no lock rather than one another user could reach.
  struct stat st;
  if (lstat(tmp.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
      (st.st_mode & 077) != 0)
    chmod(tmp.c_str(), 0700);
  return PrivateFolder(tmp) ? tmp : std::string();
}

std::string InstanceLock::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/Lyrabox";
  const std::string folder = FallbackFolder();
  // No private folder (another user took the name in /tmp): no lock.
  return folder.empty() ? std::string() : folder + "/Lyrabox";
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::Result InstanceLock::Acquire() {
  if (fd_ >= 0) return Result::Acquired;
  const std::string path = LockPath();
  if (path.empty()) return Result::Unavailable;
  // O_NOFOLLOW: another user's link must not redirect the file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Unavailable;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
    close(fd);
    return Result::Unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Unavailable;
  }
  fd_ = fd;
  return Result::Acquired;
}

}  // namespace lyra
