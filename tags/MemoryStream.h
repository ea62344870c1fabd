#pragma once
// A read-only TagLib stream over bytes someone else owns (the engine's mapping), so
// reading the tags of a playing file copies nothing and disturbs no decoder. Over a file
// mapping (fileMapped) the pages a forward search reads through are dropped behind it:
// TagLib looks through a whole file without an MPEG frame (ADTS) for an ID3v2 tag.
#include <taglib/tiostream.h>

#include <cstddef>
#include <cstdint>

#include "platform/PageDrop.h"

namespace lyra {

class MemoryTagStream final : public TagLib::IOStream {
 public:
  MemoryTagStream(const uint8_t* data, size_t size, bool fileMapped = false)
      : data_(data), size_(size), fileMapped_(fileMapped && data) {
    if (fileMapped_) trail_ = PageTrail(data, data + size, data);
  }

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
  bool fileMapped_;
  PageTrail trail_;
};

}  // namespace lyra
