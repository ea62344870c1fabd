#pragma once
// The output file of an encoder: buffered writes, patches at an offset (sizes and headers
// known only at the end), and the seek / tell / read that libFLAC asks for. The first
// failure is kept (its errno) and every later write fails, so a full disk is reported
// once, by whichever call met it. A file that cannot seek (a pipe) writes on and leaves
// its patches out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lyra {

class EncoderFile {
 public:
  EncoderFile() = default;
  ~EncoderFile();  // closes without reporting
  EncoderFile(const EncoderFile&) = delete;
  EncoderFile& operator=(const EncoderFile&) = delete;

  // Creates or truncates path for reading and writing (libFLAC's Ogg mode reads back).
  bool Create(const std::string& path);
  bool Write(const void* data, size_t bytes);
  // Writes at an absolute offset and comes back to the end. False (errno ESPIPE) when the
  // file cannot seek; that is no write error.
  bool WriteAt(uint64_t offset, const void* data, size_t bytes);
  bool Seek(uint64_t offset);
  bool Tell(uint64_t* offset);
  // Bytes read at the current position (0 at the end), -1 on failure.
  long Read(void* data, size_t bytes);
  bool Seekable() const { return seekable_; }
  // Flushes and closes; false when anything failed on the way.
  bool Close();
  bool Failed() const { return error_ != 0; }
  // The failure's reason ("No space left on device"), empty when none.
  std::string Reason() const;

 private:
  bool Flush();
  bool Fail(int error);

  int fd_ = -1;
  bool seekable_ = false;
  int error_ = 0;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

}  // namespace lyra
