/*
 * Gathers an encoder's small writes in one buffer and hands them to the descriptor when it is
 * full. What needs the descriptor's real position or contents (a patch, a seek, a read, the close)
 * flushes the buffer first, so the bytes reach the file in the order they were given. Failures of
 * the system calls go through Fail, and once error_ is set the writing calls refuse.
 */
#include "encoders/EncoderFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lyra {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;  // a few hundred ms of any format per write
}  // namespace

EncoderFile::~EncoderFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool EncoderFile::Create(const std::string& path) {
  // O_RDWR: a FIFO then opens without waiting for a reader (and never blocks the caller).
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) return Fail(errno);
  struct stat st {};
  // Only a regular file counts: for a pipe or a device WriteAt, Seek, Tell and Read refuse.
  seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  try {
    buffer_.resize(kBufferBytes);
  } catch (...) {
    return Fail(ENOMEM);
  }
  return true;
}

bool EncoderFile::Fail(int error) {
  // The first reason wins. A zero errno becomes EIO, since 0 in error_ means no failure.
  if (error_ == 0) error_ = error ? error : EIO;
  return false;
}

bool EncoderFile::Flush() {
  if (error_) return false;
  if (fd_ < 0) return Fail(EBADF);
  size_t done = 0;
  while (done < used_) {
    // The system may take only a part: if 40000 of 65536 bytes go out, the next round sends the
    // other 25536.
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      used_ = 0;
      return Fail(errno);
    }
    if (n == 0) {
      used_ = 0;
      return Fail(ENOSPC);
    }
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  return true;
}

bool EncoderFile::Write(const void* data, size_t bytes) {
  if (error_) return false;
  if (fd_ < 0) return Fail(EBADF);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    // Flushes only when more bytes wait, so a call may leave the buffer full. 100000 bytes into an
    // empty one: 65536 are copied and flushed, 34464 stay.
    if (used_ == buffer_.size() && !Flush()) return false;
    const size_t take = bytes < buffer_.size() - used_ ? bytes : buffer_.size() - used_;
    std::memcpy(buffer_.data() + used_, p, take);
    used_ += take;
    p += take;
    bytes -= take;
  }
  return true;
}

bool EncoderFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  // The patched range may still be in the buffer; flushed later, it would overwrite the patch.
  // pwrite leaves the descriptor's position alone, so writing goes on at the end.
  if (!Flush()) return false;
  if (!seekable_) {
    errno = ESPIPE;
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return Fail(ENOSPC);
    p += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool EncoderFile::Seek(uint64_t offset) {
  if (!Flush()) return false;
  if (!seekable_) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || Fail(errno);
}

bool EncoderFile::Tell(uint64_t* offset) {
  if (error_ || fd_ < 0 || !seekable_) return false;
  // The descriptor lags behind by what is buffered: at 65536 with 100 bytes waiting, the answer is
  // 65636.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  *offset = static_cast<uint64_t>(at) + used_;
  return true;
}

long EncoderFile::Read(void* data, size_t bytes) {
  if (!Flush() || !seekable_) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool EncoderFile::Close() {
  if (fd_ < 0) return Fail(EBADF);
  bool ok = Flush();
  // A network file system may refuse the space only here.
  if (::close(fd_) != 0 && ok && errno != EINTR) ok = Fail(errno);
  fd_ = -1;
  return ok && !error_;
}

std::string EncoderFile::Reason() const { return error_ ? std::strerror(error_) : std::string(); }

}  // namespace lyra
