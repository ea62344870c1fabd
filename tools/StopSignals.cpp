#include "tools/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace lyra::cli {

namespace {

std::atomic<int> gSignal{0};
int gPipe[2] = {-1, -1};  // written by the handler, polled by the wait

void OnStopSignal(int sig) {
  const int saved = errno;
  int none = 0;
  gSignal.compare_exchange_strong(none, sig);  // the first one names the exit code
  if (gPipe[1] >= 0) {
    const char byte = 1;
    (void)!write(gPipe[1], &byte, 1);  // a full pipe already wakes the wait
  }
  errno = saved;
}

}  // namespace

void CatchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = &OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  });
}

int StopSignal() { return gSignal.load(); }

bool WaitForStopSignal(uint32_t ms) {
  if (gSignal.load()) return true;
  if (gPipe[0] < 0) {
    usleep(ms * 1000u);
    return gSignal.load() != 0;
  }
  pollfd p{gPipe[0], POLLIN, 0};
  // EINTR (the signal itself) ends the wait early too; a spurious one is harmless.
  (void)poll(&p, 1, static_cast<int>(ms));
  return gSignal.load() != 0;
}

}  // namespace lyra::cli
