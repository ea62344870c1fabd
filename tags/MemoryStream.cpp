#include "tags/MemoryStream.h"

#include <algorithm>

namespace lyra {

TagLib::ByteVector MemoryTagStream::readBlock(unsigned long length) {
  if (pos_ >= size_) return TagLib::ByteVector();
  size_t n = std::min<size_t>(length, size_ - pos_);
  TagLib::ByteVector out(reinterpret_cast<const char*>(data_ + pos_), static_cast<unsigned>(n));
  pos_ += n;
  if (fileMapped_ && n > 0) {
    trail_.Reached(data_ + (pos_ - n));  // after a seek back (the start again) it restarts
    trail_.Reached(data_ + pos_ - 1);
  }
  return out;
}

void MemoryTagStream::seek(long offset, Position p) {
  long base = p == Beginning ? 0 : p == Current ? static_cast<long>(pos_) : static_cast<long>(size_);
  long to = base + offset;
  // TagLib seeks past the end while probing; reads there return nothing.
  pos_ = to < 0 ? 0 : static_cast<size_t>(to);
}

}  // namespace lyra
