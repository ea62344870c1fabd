#pragma once
// A read-only TagLib stream over bytes someone else owns (the engine's mapping), so
// reading the tags of a playing file copies nothing and disturbs no decoder.
#include <taglib/tiostream.h>

#include <cstddef>
#include <cstdint>

namespace lyra {

class MemoryTagStream final : public TagLib::IOStream {
 public:
  MemoryTagStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return static_cast<long>(pos_); }
  long length() override { return static_cast<long>(size_); }
  void truncate(long) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace lyra
