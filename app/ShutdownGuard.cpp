/*
 * Keeps quitting possible when other threads are stuck, with one helper thread per class.
 * TerminationSignals reads blocked signals from a descriptor, so its thread runs the handler as
 * ordinary code, free of signal-handler limits, and an eventfd wakes it to stop. ShutdownGuard's
 * thread sleeps on a condition variable until armed, then waits for disarming, destruction or the
 * deadline, with m_ guarding the fields they share.
 */
#include "app/ShutdownGuard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace lyra {

// --- TerminationSignals -------------------------------------------------------------

TerminationSignals::TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Both descriptors or neither: Start and Ok test only signalFd_, so a half-made pair must not
  // survive.
  if (signalFd_ < 0 || stopFd_ < 0) {
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    signalFd_ = stopFd_ = -1;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // keep the default action
  }
}

TerminationSignals::~TerminationSignals() {
  Stop();
  if (signalFd_ >= 0) close(signalFd_);
  if (stopFd_ >= 0) close(stopFd_);
}

void TerminationSignals::Start(std::function<void(int)> onSignal) {
  if (signalFd_ < 0 || thread_.joinable()) return;
  onSignal_ = std::move(onSignal);
  thread_ = std::thread([this] { Run(); });
}

void TerminationSignals::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!write(stopFd_, &one, sizeof one);
  thread_.join();
}

void TerminationSignals::Run() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    // Stop is looked at first, so a signal that arrives together with it is not handled.
    if (fds[1].revents) return;
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the read fails once it is drained and the loop goes back
    // to poll.
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      onSignal_(static_cast<int>(info.ssi_signo));
  }
}

// --- ShutdownGuard ------------------------------------------------------------------

ShutdownGuard::ShutdownGuard(std::chrono::milliseconds bound, int exitCode)
    : bound_(bound), exitCode_(exitCode), thread_([this] { Run(); }) {}

ShutdownGuard::~ShutdownGuard() {
  {
    std::lock_guard<std::mutex> l(m_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// Run calls the describer with m_ held, so it must not call the guard's own methods that lock m_.
void ShutdownGuard::SetDescriber(Describer describe) {
  std::lock_guard<std::mutex> l(m_);
  describe_ = std::move(describe);
}

void ShutdownGuard::SetStage(const char* waitingFor) {
  std::lock_guard<std::mutex> l(m_);
  stage_ = waitingFor;
}

void ShutdownGuard::Arm() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (armed_) return;
    armed_ = true;
    deadline_ = std::chrono::steady_clock::now() + bound_;
  }
  cv_.notify_all();
}

void ShutdownGuard::Disarm() {
  {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
  }
  cv_.notify_all();
}

void ShutdownGuard::Run() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    cv_.wait(l, [this] { return quit_ || armed_; });
    if (quit_) return;
    // True means disarmed or quitting before the deadline, so the loop starts over; false means
    // still armed when the time ran out.
    if (cv_.wait_until(l, deadline_, [this] { return quit_ || !armed_; })) continue;
    // The time is up. The message is made here, where no lock of the program is
    // needed; then the process ends at once, whatever its other threads are in.
    std::string what = describe_ ? describe_() : std::string();
    if (what.empty()) what = stage_ ? stage_ : "the shutdown";
    std::string text = "lyrabox: the shutdown is still waiting for " + what;
    text += " after " + std::to_string(bound_.count()) + " ms; ending the process now\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
    // _exit runs no destructors or atexit handlers, which could block on the very threads that are
    // stuck.
    _exit(exitCode_);
  }
}

}  // namespace lyra
