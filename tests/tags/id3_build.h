#pragma once
// Hand-made ID3v2 tags for the tag tests: frames of any version and flags, compressed
// frames (zlib), and compressed frames that inflate far beyond what they claim.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

using Bytes = std::vector<uint8_t>;

inline void PutBe32(Bytes* b, uint32_t v) {
  for (int s : {24, 16, 8, 0}) b->push_back(static_cast<uint8_t>(v >> s));
}
inline void PutSyncSafe(Bytes* b, uint32_t v) {
  for (int s : {21, 14, 7, 0}) b->push_back(static_cast<uint8_t>((v >> s) & 0x7F));
}
inline void PutLe32(Bytes* b, uint32_t v) {
  for (int s : {0, 8, 16, 24}) b->push_back(static_cast<uint8_t>(v >> s));
}

// One ID3v2 frame: id, size (v2.3 plain, v2.4 synchsafe), the two flag bytes, body.
inline Bytes Frame(int major, const char* id, const Bytes& body, uint16_t flags = 0) {
  Bytes f(id, id + 4);
  if (major == 3) PutBe32(&f, static_cast<uint32_t>(body.size()));
  else PutSyncSafe(&f, static_cast<uint32_t>(body.size()));
  f.push_back(static_cast<uint8_t>(flags >> 8));
  f.push_back(static_cast<uint8_t>(flags));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

inline Bytes Text(uint8_t encoding, const std::string& s) {
  Bytes b = {encoding};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

inline Bytes Tag(int major, const std::vector<Bytes>& frames, uint8_t flags = 0) {
  Bytes body;
  for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
  Bytes t = {'I', 'D', '3', static_cast<uint8_t>(major), 0, flags};
  PutSyncSafe(&t, static_cast<uint32_t>(body.size()));
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

// zlib data of `zeros` zero bytes, made a chunk at a time.
inline Bytes DeflateZeros(size_t zeros) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  static const uint8_t kZero[1 << 16] = {};
  Bytes out;
  uint8_t buf[1 << 14];
  size_t left = zeros;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = left < sizeof kZero ? left : sizeof kZero;
    left -= n;
    flush = left ? Z_NO_FLUSH : Z_FINISH;
    z.next_in = const_cast<Bytef*>(kZero);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

inline Bytes Deflate(const Bytes& in) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress(out.data(), &n, in.data(), in.size());
  out.resize(n);
  return out;
}

// A v2.3 compressed frame: the inflated size, then the zlib data.
inline Bytes Compressed23(const char* id, const Bytes& zdata, uint32_t claimed) {
  Bytes body;
  PutBe32(&body, claimed);
  body.insert(body.end(), zdata.begin(), zdata.end());
  return Frame(3, id, body, 0x0080);
}

// A copy of a JPEG whose frame header claims w x h pixels.
inline std::vector<uint8_t> JpegClaiming(const std::vector<uint8_t>& jpg, uint16_t w, uint16_t h) {
  std::vector<uint8_t> out = jpg;
  for (size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
      out[i + 5] = static_cast<uint8_t>(h >> 8);
      out[i + 6] = static_cast<uint8_t>(h);
      out[i + 7] = static_cast<uint8_t>(w >> 8);
      out[i + 8] = static_cast<uint8_t>(w);
      return out;
    }
  }
  out.clear();  // no frame header
  return out;
}

}  // namespace lyra::test
