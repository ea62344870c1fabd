#pragma once
// The tags of a stream without a container (MPEG audio, ADTS AAC, AC-3): an ID3v2 tag
// at the start (rewritten within the caps of tags/Id3v2Bounds.h), an APE tag and an
// ID3v1 tag at the end. Each is read at its offset, so the cost does not grow with the
// length of the file.
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tags/MemoryStream.h"

namespace lyra {

// An ID3v2 tag at the start of data (a file's head or a WAVE "id3 " chunk), rewritten
// within the caps first; Tag() is null when there is none.
class BoundedId3v2 {
 public:
  BoundedId3v2(const uint8_t* data, size_t size);
  ~BoundedId3v2();
  BoundedId3v2(const BoundedId3v2&) = delete;
  BoundedId3v2& operator=(const BoundedId3v2&) = delete;
  TagLib::ID3v2::Tag* Tag() const { return tag_.get(); }

 private:
  class Source;
  std::vector<uint8_t> rewritten_;
  std::unique_ptr<MemoryTagStream> stream_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<TagLib::ID3v2::Tag> tag_;
};

class EdgeTags {
 public:
  EdgeTags(const uint8_t* data, size_t size);
  ~EdgeTags();
  EdgeTags(const EdgeTags&) = delete;
  EdgeTags& operator=(const EdgeTags&) = delete;

  // Null when the file has no such tag.
  TagLib::ID3v2::Tag* Id3v2() const { return v2_.Tag(); }
  TagLib::ID3v1::Tag* Id3v1() const { return v1_.get(); }
  TagLib::APE::Tag* Ape() const { return ape_.get(); }

 private:
  class Source;  // a TagLib file over a stream, for the tags' constructors
  BoundedId3v2 v2_;
  std::unique_ptr<MemoryTagStream> tailStream_;
  std::unique_ptr<Source> tail_;
  std::unique_ptr<TagLib::ID3v1::Tag> v1_;
  std::unique_ptr<TagLib::APE::Tag> ape_;
};

}  // namespace lyra
