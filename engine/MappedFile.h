#pragma once
// Read-only mapping of a whole file. Files over 4 GiB - 1 are refused like files that
// cannot be opened. The mapping lives until Close or destruction.
#include <cstdint>
#include <string>

namespace lyra {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False when the file cannot be opened or mapped; nothing is held then. An empty file
  // opens with size 0 and no data.
  bool Open(const std::string& path);
  void Close();

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  bool IsOpen() const { return open_; }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  bool open_ = false;
};

}  // namespace lyra
