/*
 * Finds the tags at both ends of a buffer and hands each to its TagLib class with an offset.
 * TagLib parses the ID3v2 tag from a rewritten copy, while ID3v1 and APE share one stream over the
 * original bytes. The end is searched backwards, ID3v1 first, because an APE footer may sit right
 * in front of it.
 */
#include "tags/EdgeTags.h"

#include <taglib/tfile.h>

#include <cstring>

#include "tags/Id3v2Bounds.h"

namespace lyra {

namespace {
class StreamFile : public TagLib::File {
 public:
  explicit StreamFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};
}  // namespace

class EdgeTags::Source final : public StreamFile {
  using StreamFile::StreamFile;
};
class BoundedId3v2::Source final : public StreamFile {
  using StreamFile::StreamFile;
};

BoundedId3v2::BoundedId3v2(const uint8_t* data, size_t size) {
  // When either step fails, tag_ stays null, which is how callers learn that there is no usable
  // tag.
  if (!Id3v2TagExtent(data, size) || !RewriteId3v2(data, size, &rewritten_)) return;
  stream_ = std::make_unique<MemoryTagStream>(rewritten_.data(), rewritten_.size());
  source_ = std::make_unique<Source>(stream_.get());
  tag_ = std::make_unique<TagLib::ID3v2::Tag>(source_.get(), 0);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Source to delete it.
BoundedId3v2::~BoundedId3v2() = default;

namespace {
uint32_t Le32(const uint8_t* p) {
  // The top byte is widened first, as shifting it as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr size_t kId3v1Bytes = 128;
constexpr size_t kApeFooterBytes = 32;
}  // namespace

EdgeTags::EdgeTags(const uint8_t* data, size_t size) : v2_(data, size) {
  tailStream_ = std::make_unique<MemoryTagStream>(data, size);
  tail_ = std::make_unique<Source>(tailStream_.get());
  size_t end = size;
  if (size >= kId3v1Bytes && std::memcmp(data + size - kId3v1Bytes, "TAG", 3) == 0) {
    v1_ = std::make_unique<TagLib::ID3v1::Tag>(tail_.get(), static_cast<long>(size - kId3v1Bytes));
    end -= kId3v1Bytes;
  }
  if (end >= kApeFooterBytes) {
    const uint8_t* footer = data + end - kApeFooterBytes;
    // The footer's size counts the items and the footer, not the header.
    const uint32_t tagBytes = std::memcmp(footer, "APETAGEX", 8) == 0 ? Le32(footer + 12) : 0;
    // With 1000 bytes and an ID3v1 tag, end is 872 and the footer starts at 840. A size below 32
    // or above 872 cannot be true, so no APE tag is made then.
    if (tagBytes >= kApeFooterBytes && tagBytes <= end && tagBytes <= kMaxTagBytes)
      ape_ = std::make_unique<TagLib::APE::Tag>(tail_.get(),
                                                static_cast<long>(end - kApeFooterBytes));
  }
}

EdgeTags::~EdgeTags() = default;

}  // namespace lyra
