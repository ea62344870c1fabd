/*
 * Lets libavformat read a block of memory as if it were a file. Open wires Read and Seek into an
 * I/O context, and libavformat calls them back with this object as the opaque pointer. Both work
 * on pos_, which stays between 0 and size_. Because the contexts hold that pointer, Close must
 * tear them down before the bytes go away.
 */
#include "av/AvInput.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace lyra {

namespace {
constexpr int kIoBufferBytes = 32 * 1024;
}

void CodecContextFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

AvInput::~AvInput() { Close(); }

void AvInput::Close() {
  // With custom I/O this leaves io_ alone, so the context and its buffer are freed separately
  // below.
  if (format_) avformat_close_input(&format_);
  if (io_) {
    // Freed through the context because libavformat may have replaced the buffer allocated in
    // Open.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  data_ = nullptr;
  size_ = pos_ = 0;
}

int AvInput::Read(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<AvInput*>(opaque);
  if (self->pos_ >= self->size_) return AVERROR_EOF;
  size_t n = self->size_ - self->pos_;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  std::memcpy(buf, self->data_ + self->pos_, n);
  self->pos_ += n;
  return static_cast<int>(n);
}

int64_t AvInput::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<AvInput*>(opaque);
  whence &= ~AVSEEK_FORCE;
  // A size query, not a move: pos_ stays where it is.
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(self->size_);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(self->pos_);
  else if (whence == SEEK_END) base = static_cast<int64_t>(self->size_);
  else if (whence != SEEK_SET) return -1;
  const int64_t to = base + offset;
  // The end itself is a valid target; the next Read there returns end of file.
  if (to < 0 || to > static_cast<int64_t>(self->size_)) return -1;
  self->pos_ = static_cast<size_t>(to);
  return to;
}

bool AvInput::Open(const uint8_t* data, size_t size, const char* const* allowed, const char* options) {
  Close();
  av_log_set_level(AV_LOG_QUIET);  // failures come back as results and our own texts
  data_ = data;
  size_ = size;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return false;
  io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &AvInput::Read, nullptr, &AvInput::Seek);
  if (!io_) {
    av_free(buffer);
    return false;
  }
  format_ = avformat_alloc_context();
  // io_ and its buffer stay owned here and are freed by the next Close or the destructor.
  if (!format_) return false;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Only the demuxers named: a file of another kind never reaches a parser we did not ask for.
  std::string list;
  for (const char* const* a = allowed; *a; ++a) {
    if (!list.empty()) list += ',';
    list += *a;
  }
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "format_whitelist", list.c_str(), 0);
  if (options) av_dict_parse_string(&opts, options, "=", ":", 0);
  const int r = avformat_open_input(&format_, nullptr, nullptr, &opts);
  // The open leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&opts);
  if (r < 0) return false;  // format_ is freed and nulled by the failed open
  return true;
}

const char* AvInput::DemuxerName() const { return format_ && format_->iformat ? format_->iformat->name : ""; }

}  // namespace lyra
