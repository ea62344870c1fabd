/*
 * Encodes 16-bit stereo frames to Vorbis and packs the packets into Ogg pages. Encode cuts the
 * input into pieces of kPieceFrames, Analyse hands each to libvorbis as planar floats, and Drain
 * takes out the finished blocks, turns them into packets and writes the pages that are full. Open
 * writes the three header packets before any audio; Finish sends the short last piece, marks the
 * end and flushes the last page. The serial function here also serves Ogg FLAC.
 */
#include "encoders/WVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <cstring>

namespace lyra {

namespace {
constexpr float kQuality = 0.5f;  // oggenc -q 5
}  // namespace

long OggSerialFor(const std::string& path, uint32_t sampleRate) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  h = (h ^ sampleRate) * 16777619u;
  // Clearing the top bit keeps the value non-negative in a 32-bit long or int: 0x811C9DC5 becomes
  // 0x011C9DC5.
  return static_cast<long>(h & 0x7FFFFFFFu);
}

WVorbisEncoder::~WVorbisEncoder() {
  // The flags tell how far Open came. The order is the reverse of the set-up, because the block
  // refers to the dsp state and that to info_.
  if (streamMade_) ogg_stream_clear(&stream_);
  if (blockMade_) vorbis_block_clear(&block_);
  if (dspMade_) vorbis_dsp_clear(&dsp_);
  vorbis_comment_clear(&comment_);
  if (infoMade_) vorbis_info_clear(&info_);
}

int WVorbisEncoder::Open(const std::string& path, uint32_t sampleRate) {
  vorbis_info_init(&info_);
  infoMade_ = true;
  vorbis_comment_init(&comment_);
  if (sampleRate > 0x7FFFFFFF ||
      vorbis_encode_init_vbr(&info_, 2, static_cast<long>(sampleRate), kQuality) != 0) {
    Fail(kEncErrRate);
    return kEncoderCodecFailed;
  }
  if (vorbis_analysis_init(&dsp_, &info_) != 0) {
    Fail(kEncErrCodecInit);
    return kEncoderCodecFailed;
  }
  dspMade_ = true;
  if (vorbis_block_init(&dsp_, &block_) != 0) {
    Fail(kEncErrCodecInit);
    return kEncoderCodecFailed;
  }
  blockMade_ = true;
  if (ogg_stream_init(&stream_, static_cast<int>(OggSerialFor(path, sampleRate))) != 0) {
    Fail(kEncErrMemory);
    return kEncoderCodecFailed;
  }
  streamMade_ = true;
  if (!CreateFile(path)) return kEncoderFileFailed;

  ogg_packet id, comments, books;
  if (vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &books) != 0) {
    return OpenFailed(kEncErrCodecInit);
  }
  ogg_stream_packetin(&stream_, &id);
  ogg_stream_packetin(&stream_, &comments);
  ogg_stream_packetin(&stream_, &books);
  // The headers end a page of their own, as the format asks: audio starts on a new page.
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) != 0)
    if (!WritePage(page)) return kEncoderFileFailed;
  return kEncoderOpened;
}

bool WVorbisEncoder::WritePage(const ogg_page& page) {
  return Write(page.header, static_cast<size_t>(page.header_len)) &&
         Write(page.body, static_cast<size_t>(page.body_len));
}

bool WVorbisEncoder::Drain() {
  // One piece may complete no block or several, as libvorbis holds samples back for overlapping
  // windows; the loop runs until it wants more input.
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    if (vorbis_analysis(&block_, nullptr) != 0 || vorbis_bitrate_addblock(&block_) != 0)
      return Fail(kEncErrCodec);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
      ogg_stream_packetin(&stream_, &packet);
      ogg_page page;
      // Gives a page only when enough data has gathered; the rest stays in stream_ for later
      // packets or for the flush in Finish.
      while (ogg_stream_pageout(&stream_, &page) != 0)
        if (!WritePage(page)) return false;
    }
  }
  return true;
}

bool WVorbisEncoder::Analyse(const int16_t* frames, uint32_t n) {
  float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
  if (!buffer) return Fail(kEncErrMemory);
  for (uint32_t i = 0; i < n; ++i) {
    buffer[0][i] = static_cast<float>(frames[2 * i]) / 32768.0f;
    buffer[1][i] = static_cast<float>(frames[2 * i + 1]) / 32768.0f;
  }
  if (vorbis_analysis_wrote(&dsp_, static_cast<int>(n)) != 0) return Fail(kEncErrCodec);
  return Drain();
}

bool WVorbisEncoder::Encode(const int16_t* frames, uint32_t frameCount) {
  if (failed_) return false;
  while (frameCount > 0) {
    // Nothing is pending, so a whole piece skips the copy. On either path the pieces start at
    // multiples of kPieceFrames from the beginning, whatever the caller's chunking; only Finish
    // passes a shorter one.
    if (pendingFrames_ == 0 && frameCount >= kPieceFrames) {  // straight from the caller
      if (!Analyse(frames, kPieceFrames)) return false;
      frames += size_t{kPieceFrames} * 2;
      frameCount -= kPieceFrames;
      continue;
    }
    const uint32_t room = kPieceFrames - pendingFrames_;
    const uint32_t n = frameCount < room ? frameCount : room;
    std::memcpy(pending_ + size_t{pendingFrames_} * 2, frames, size_t{n} * 4);
    pendingFrames_ += n;
    frames += size_t{n} * 2;
    frameCount -= n;
    if (pendingFrames_ == kPieceFrames) {
      // Without this, room would be 0 in the next round and the loop would never advance.
      pendingFrames_ = 0;
      if (!Analyse(pending_, kPieceFrames)) return false;
    }
  }
  return true;
}

bool WVorbisEncoder::Finish() {
  if (!failed_ && pendingFrames_ > 0) Analyse(pending_, pendingFrames_);
  // A count of 0 tells libvorbis that the input has ended, so it has to follow the last samples.
  // The Drain after it brings out the blocks held back until now, the last one marked as the end
  // of the stream.
  if (!failed_ && vorbis_analysis_wrote(&dsp_, 0) != 0) Fail(kEncErrCodec);
  if (!failed_ && Drain()) {
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0)
      if (!WritePage(page)) break;
  }
  return CloseFile();
}

}  // namespace lyra
