#pragma once
// Process start: the command-line switches and the single-instance lock.
#include <string>

namespace lyra {

enum class StartSwitch { None, RegServer, UnregServer, Automation, Embedding };

// Scans text for the next '-' or '/' and compares everything after it, up to the end,
// with each switch name without regard to case; the first match decides. A switch is
// therefore recognised only as the last thing on the line ("/RegServer /x" is none).
StartSwitch ScanSwitches(const std::u16string& commandLine);

// One instance per user login: an exclusive flock on a file named Lyrabox in
// $XDG_RUNTIME_DIR, or without it in the fallback folder: /run/user/<uid> (where a
// login's XDG_RUNTIME_DIR is), else /tmp/lyrabox-<uid>, so starts with and without the
// variable meet. The kernel drops the lock when the holder dies, so a crashed instance
// never blocks the next start.
class InstanceLock {
 public:
  enum class Result {
    Acquired,       // this is the first instance; the lock is held until destruction
    AlreadyRunning, // another instance holds it
    Unavailable,    // no lock could be made: run without one
  };
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result Acquire();
  // The lock file this process would use; empty when there is no private folder for it.
  static std::string LockPath();
  // The per-user folder used without XDG_RUNTIME_DIR (made when missing); empty when none.
  static std::string FallbackFolder();

 private:
  int fd_ = -1;
};

}  // namespace lyra
