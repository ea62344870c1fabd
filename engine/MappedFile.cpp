#include "engine/MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lyra {

namespace {

// --- the guard table --------------------------------------------------------------------
// This is process state on purpose: a signal disposition belongs to the whole process,
// and a signal handler can reach nothing but globals. The table is a fixed array of
// lock-free atomics, because the handler may run on any thread at any moment, even
// while another thread registers a mapping; it can take no lock and allocate nothing.

constexpr int kGuardSlots = 64;

enum SlotState : uint32_t {
  kSlotFree = 0,
  kSlotBusy = 1,  // being filled in or taken down; the handler skips it
  kSlotLive = 2,
};

struct GuardSlot {
  std::atomic<uint32_t> state{kSlotFree};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};  // rounded up to whole pages: the mapping's real extent
  std::atomic<uint32_t> damaged{0};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the SIGBUS handler needs lock-free atomics");

GuardSlot gGuardSlots[kGuardSlots];
std::atomic<uintptr_t> gPageSize{4096};
// The disposition before ours, for faults that are not in our mappings. Written once,
// before our handler is installed.
struct sigaction gPreviousBusAction;

void PassOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = gPreviousBusAction;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) prev.sa_sigaction(sig, info, context);
    return;
  }
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // Default action: put it back; a real fault then happens again on return and ends the
  // process as it would have without us. A signal sent by kill() is raised once more.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (info->si_code <= 0) raise(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR) {
    for (GuardSlot& s : gGuardSlots) {
      if (s.state.load(std::memory_order_acquire) != kSlotLive) continue;
      const uintptr_t begin = s.begin.load(std::memory_order_relaxed);
      const uintptr_t end = s.end.load(std::memory_order_relaxed);
      if (at < begin || at >= end) continue;
      // The file ends before this page now, so every later page of the mapping is gone
      // too: zero pages over all of them at once, so the reader faults only once. mmap
      // is not on the list of async-signal-safe functions, but the raw system call
      // touches no library state (no lock, no allocation, no interceptor).
      const uintptr_t page = at & ~(gPageSize.load(std::memory_order_relaxed) - 1);
      const long r = syscall(SYS_mmap, page, end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (r == -1) break;  // could not repair: fail as if we were not here
      s.damaged.store(1, std::memory_order_release);
      errno = savedErrno;
      return;  // the faulting read runs again and now reads zeros
    }
  }
  errno = savedErrno;
  PassOn(sig, info, context);
}

bool InstallBusErrorHandler() {
  // Once per process; a failure leaves mappings unguarded (they still work).
  static const bool installed = [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize.store(static_cast<uintptr_t>(page));
    if (sigaction(SIGBUS, nullptr, &gPreviousBusAction) != 0) return false;
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    return sigaction(SIGBUS, &ours, nullptr) == 0;
  }();
  return installed;
}

int RegisterMapping(const void* data, size_t bytes) {
  if (!InstallBusErrorHandler()) return -1;
  const uintptr_t page = gPageSize.load();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = begin + ((bytes + page - 1) & ~(page - 1));
  for (int i = 0; i < kGuardSlots; ++i) {
    GuardSlot& s = gGuardSlots[i];
    uint32_t expected = kSlotFree;
    if (!s.state.compare_exchange_strong(expected, kSlotBusy)) continue;
    s.begin.store(begin, std::memory_order_relaxed);
    s.end.store(end, std::memory_order_relaxed);
    s.damaged.store(0, std::memory_order_relaxed);
    s.state.store(kSlotLive, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

bool MappedFile::Open(const std::string& path) {
  Close();
  // O_NONBLOCK: a FIFO or a device must not hold the caller in open(); anything but a
  // regular file is refused right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxSize;
  if (ok && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ok = false;
    } else {
      data_ = static_cast<const uint8_t*>(p);
      size_ = static_cast<uint32_t>(st.st_size);
      ::madvise(p, size_, MADV_SEQUENTIAL);  // a hint: failing it changes nothing
      slot_ = RegisterMapping(p, size_);
    }
  }
  ::close(fd);  // the mapping keeps the file's pages reachable
  if (ok) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  open_ = ok;
  return ok;
}

void MappedFile::Close() {
  // Out of the table before the pages go, so the handler never repairs a range that
  // may already belong to someone else.
  if (slot_ >= 0) gGuardSlots[slot_].state.store(kSlotBusy, std::memory_order_release);
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  if (slot_ >= 0) gGuardSlots[slot_].state.store(kSlotFree, std::memory_order_release);
  slot_ = -1;
  data_ = nullptr;
  size_ = 0;
  open_ = false;
  readsSinceDrop_ = 0;
}

bool MappedFile::IsFile(const std::string& path) const {
  struct stat st {};
  return open_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

void MappedFile::AfterRead() {
  if (++readsSinceDrop_ >= kReadsPerDrop) DropResidentPages();
}

void MappedFile::DropResidentPages() {
  readsSinceDrop_ = 0;
  if (data_) ::madvise(const_cast<uint8_t*>(data_), size_, MADV_DONTNEED);
}

bool MappedFile::Damaged() const {
  return slot_ >= 0 && gGuardSlots[slot_].damaged.load(std::memory_order_acquire) != 0;
}

}  // namespace lyra
