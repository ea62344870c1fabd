#pragma once
// A container opened by libavformat on bytes in memory (the mapped file), read through an
// I/O context of our own that never reads outside them. Owns the I/O and format contexts.
#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace lyra {

class AvInput {
 public:
  AvInput() = default;
  ~AvInput();
  AvInput(const AvInput&) = delete;
  AvInput& operator=(const AvInput&) = delete;

  // Opens the bytes (which outlive this) with one of the demuxers named in `allowed`
  // (comma-separated libavformat names; the content is probed among them). options:
  // "key=value" pairs for the demuxer, or null. False when nothing fits.
  bool Open(const uint8_t* data, size_t size, const char* const* allowed, const char* options);
  void Close();
  AVFormatContext* Format() const { return format_; }
  const char* DemuxerName() const;

 private:
  static int Read(void* opaque, uint8_t* buf, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

// Owners of the codec objects.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const;
};
struct FrameFree {
  void operator()(AVFrame* f) const;
};
struct PacketFree {
  void operator()(AVPacket* p) const;
};

}  // namespace lyra
