/*
 * Lets a command write beside its target and swap the result in by a rename. Prepare chooses the
 * path, the caller writes to WritePath, and Commit renames it. While temporary_ is true a file is
 * still owed either that rename or the destructor's unlink; for standard output and non-regular
 * targets it stays false, and both do nothing.
 */
#include "tools/SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/CliCommon.h"

namespace lyra::cli {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // A target that does not exist yet fails stat and so matches no input.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

SafeOutput::~SafeOutput() {
  if (temporary_) ::unlink(writePath_.c_str());
}

bool SafeOutput::Prepare(const std::string& target, const std::vector<std::string>& inputs) {
  target_ = target;
  writePath_ = target;
  if (target == "-") return true;
  for (const std::string& in : inputs) {
    if (SameFile(in, target)) {
      PrintError("Output file is the input file.");
      return false;
    }
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
  const size_t slash = target.rfind('/');
  // The folder keeps its slash: out/a.wav becomes out/.a.wav.XXXXXX, in the target's own folder
  // because rename cannot cross file systems.
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string name = dir + "." + base + ".XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    PrintError("cannot write " + target + ": " + std::strerror(errno));
    return false;
  }
  // mkstemp makes the file private; the finished file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  writePath_ = name;
  temporary_ = true;
  return true;
}

bool SafeOutput::Commit() {
  if (!temporary_) return true;
  if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
    PrintError("cannot write " + target_ + ": " + std::strerror(errno));
    return false;
  }
  // Cleared only after the rename, so a failed one still has its temporary file removed.
  temporary_ = false;
  return true;
}

}  // namespace lyra::cli
