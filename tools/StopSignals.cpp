#include "tools/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace lyra::cli {

namespace {

std::atomic<int> gSignal{0};
int gFd = -1;  // the two signals, read by the wait instead of a handler

}  // namespace

void CatchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Blocked here, before any thread exists, so every thread of the process (the sound
    // system's included) inherits the block: the signals never interrupt a library call
    // on another thread, and only the wait below takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    gFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (gFd < 0) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // the shell's default, then
  });
}

int StopSignal() {
  if (gSignal.load() == 0 && gFd >= 0) {
    signalfd_siginfo info{};
    if (read(gFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      int none = 0;
      gSignal.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
    }
  }
  return gSignal.load();
}

bool WaitForStopSignal(uint32_t ms) {
  if (StopSignal()) return true;
  if (gFd < 0) {
    usleep(ms * 1000u);
    return false;
  }
  pollfd p{gFd, POLLIN, 0};
  (void)poll(&p, 1, static_cast<int>(ms));
  return StopSignal() != 0;
}

}  // namespace lyra::cli
