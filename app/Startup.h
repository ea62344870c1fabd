#pragma once
// Process start: the command-line switches and the single-instance lock.
#include <string>

namespace lyra {

enum class StartSwitch { None, RegServer, UnregServer, Automation, Embedding };

// Scans text for the next '-' or '/' and compares everything after it, up to the end,
// with each switch name without regard to case; the first match decides. A switch is
// therefore recognised only as the last thing on the line ("/RegServer /x" is none).
StartSwitch ScanSwitches(const std::u16string& commandLine);

// The program's arguments (without the program path, which may hold '/' or '-' of its
// own) joined by spaces.
std::u16string JoinArguments(int argc, char** argv);

// One instance per user login: an exclusive flock on a file named Lyrabox in
// $XDG_RUNTIME_DIR (else /tmp/Lyrabox-<uid>). The kernel drops the lock when the holder
// dies, so a crashed instance never blocks the next start.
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
  // The lock file this process would use.
  static std::string LockPath();

 private:
  int fd_ = -1;
};

}  // namespace lyra
