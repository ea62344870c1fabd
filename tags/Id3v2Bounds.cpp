/*
 * Turns an ID3v2 tag of version 2.2, 2.3 or 2.4 into a plain one of the same version. The header
 * check gives the extent, then one pass walks the frames, undoes unsynchronisation and
 * compression, repairs UTF-8 text and appends what fits to a new body. A frame that cannot be read
 * is skipped, but an impossible frame size ends the walk, since the next header can no longer be
 * found. The new header is written last, when the body size is known.
 */
#include "tags/Id3v2Bounds.h"

#include <zlib.h>

#include <cstring>

#include "tags/TextRepair.h"

namespace lyra {

namespace {

// Seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. The bytes must have passed SyncSafeBytes,
// or their top bits would spill into the neighbouring field.
uint32_t SyncSafe(const uint8_t* p) {
  return (uint32_t{p[0]} << 21) | (uint32_t{p[1]} << 14) | (uint32_t{p[2]} << 7) | p[3];
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
bool SyncSafeBytes(const uint8_t* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }

// FF 00 -> FF.
void Resync(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out->push_back(p[i]);
    // Only one zero is dropped after each FF, so FF 00 00 becomes FF 00.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
  }
}

// Inflates at most `cap` bytes; false when the stream is damaged or longer.
bool InflateCapped(const uint8_t* p, size_t n, size_t cap, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out->clear();
  z.next_in = const_cast<Bytef*>(p);
  z.avail_in = static_cast<uInt>(n);
  uint8_t chunk[16384];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    const size_t got = sizeof chunk - z.avail_out;
    // Checked before the append, so out never grows past cap and the excess is at most one chunk.
    if (out->size() + got > cap) {
      r = Z_MEM_ERROR;
      break;
    }
    out->insert(out->end(), chunk, chunk + got);
    if (r == Z_OK && got == 0 && z.avail_in == 0) {  // input ended without the stream's end
      r = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  // Only a stream that reached its own end counts; every break above leaves another code in r.
  return r == Z_STREAM_END;
}

bool FrameIdOk(const uint8_t* id, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) return false;
  return true;
}

void PutSize(std::vector<uint8_t>* out, uint32_t v, int major) {
  if (major == 2) {
    for (int s : {16, 8, 0}) out->push_back(static_cast<uint8_t>(v >> s));
  } else if (major == 3) {
    for (int s : {24, 16, 8, 0}) out->push_back(static_cast<uint8_t>(v >> s));
  } else {
    for (int s : {21, 14, 7, 0}) out->push_back(static_cast<uint8_t>((v >> s) & 0x7F));
  }
}

}  // namespace

size_t Id3v2TagExtent(const uint8_t* data, size_t size) {
  if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
  if (data[3] < 2 || data[3] > 4 || data[4] == 0xFF || !SyncSafeBytes(data + 6)) return 0;
  // The stored size leaves out header and footer: a size of 257 gives an extent of 267, or 277
  // with a v2.4 footer.
  const bool footer = data[3] == 4 && (data[5] & 0x10);
  return 10 + size_t{SyncSafe(data + 6)} + (footer ? 10 : 0);
}

bool RewriteId3v2(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  const size_t extent = Id3v2TagExtent(data, size);
  if (!extent) return false;
  const int major = data[3];
  const uint8_t flags = data[5];
  if (major == 2 && (flags & 0x40)) return false;  // v2.2 compression: no scheme defined
  size_t bodyLen = SyncSafe(data + 6);
  // The subtraction cannot wrap, as an accepted header means size is at least 10.
  if (bodyLen > size - 10) bodyLen = size - 10;  // a cut tag: the frames it holds
  const uint8_t* body = data + 10;
  // Unsynchronisation of the whole tag (v2.2, v2.3): undone once, within the tag cap.
  std::vector<uint8_t> resynced;
  // In v2.4 the frame sizes count the bytes as stored, so the walk runs over the raw body and each
  // frame is resynchronised on its own further down.
  const bool tagUnsync = (flags & 0x80) != 0;
  if (tagUnsync && major < 4) {
    if (bodyLen > kMaxTagBytes) return false;
    Resync(body, bodyLen, &resynced);
    body = resynced.data();
    bodyLen = resynced.size();
  }
  size_t pos = 0;
  if (major >= 3 && (flags & 0x40)) {  // extended header: skipped
    if (bodyLen < 4) return false;
    // The v2.3 size does not count its own four bytes, the v2.4 size does.
    const size_t ext = major == 3 ? size_t{Be32(body)} + 4 : size_t{SyncSafe(body)};
    if (ext > bodyLen) return false;
    pos = ext;
  }
  const size_t headerLen = major == 2 ? 6 : 10;
  const size_t idLen = major == 2 ? 3 : 4;
  std::vector<uint8_t> frames, work, inflated;
  while (pos + headerLen <= bodyLen) {
    const uint8_t* h = body + pos;
    if (h[0] == 0 || !FrameIdOk(h, idLen)) break;  // padding, or garbage: the frames end
    size_t frameLen;
    if (major == 2) {
      frameLen = (size_t{h[3]} << 16) | (size_t{h[4]} << 8) | h[5];
    } else if (major == 3 || !SyncSafeBytes(h + 4)) {
      frameLen = Be32(h + 4);  // some v2.4 writers store plain sizes
    } else {
      frameLen = SyncSafe(h + 4);
    }
    // Compared by subtraction, which the loop condition keeps from wrapping.
    if (frameLen > bodyLen - pos - headerLen) break;  // cut: the rest is lost
    const uint8_t* p = h + headerLen;
    size_t n = frameLen;
    // Moved on before the checks below, so that each continue goes to the next frame.
    pos += headerLen + frameLen;
    if (frameLen > kMaxTagFrameBytes) continue;
    bool compressed = false;
    if (major == 3) {
      const uint8_t f = h[9];
      if (f & 0x40) continue;  // encrypted: nothing to read
      compressed = f & 0x80;
      // Fields that sit between frame header and content: four bytes of inflated size and one
      // group byte. They are dropped because the rewritten frame has its flags cleared.
      const size_t extra = (compressed ? 4 : 0) + ((f & 0x20) ? 1 : 0);
      if (extra > n) continue;
      p += extra;
      n -= extra;
    } else if (major == 4) {
      const uint8_t f = h[9];
      if (f & 0x04) continue;
      compressed = f & 0x08;
      const size_t extra = ((f & 0x40) ? 1 : 0) + ((f & 0x01) ? 4 : 0);
      if (extra > n) continue;
      p += extra;
      n -= extra;
      // Resynchronising comes before inflating, since it was applied last when the tag was
      // written. The two steps need separate buffers, as p may point into work while inflated is
      // filled.
      if ((f & 0x02) || tagUnsync) {
        Resync(p, n, &work);
        p = work.data();
        n = work.size();
      }
    }
    if (compressed) {
      if (!InflateCapped(p, n, kMaxTagFrameBytes, &inflated)) continue;
      p = inflated.data();
      n = inflated.size();
    }
    // A text frame marked UTF-8 is repaired here: TagLib would drop it whole for one
    // bad byte.
    std::string repaired;
    if (h[0] == 'T' && n > 1 && p[0] == 3) {
      repaired = RepairUtf8(reinterpret_cast<const char*>(p + 1), n - 1);
      repaired.insert(repaired.begin(), '\x03');
      p = reinterpret_cast<const uint8_t*>(repaired.data());
      n = repaired.size();
    }
    // The size is checked again because inflating and repairing can enlarge a frame: one bad byte
    // becomes three. A frame that does not fit is left out, and a smaller one after it may still
    // go in.
    if (n > kMaxTagFrameBytes || frames.size() + headerLen + n > kMaxTagBytes) continue;
    frames.insert(frames.end(), h, h + idLen);
    PutSize(&frames, static_cast<uint32_t>(n), major);
    if (major != 2) {
      frames.push_back(0);
      frames.push_back(0);
    }
    frames.insert(frames.end(), p, p + n);
  }
  if (frames.empty()) return false;
  const uint8_t header[6] = {'I', 'D', '3', static_cast<uint8_t>(major), 0, 0};
  out->assign(header, header + 6);
  PutSize(out, static_cast<uint32_t>(frames.size()), 4);  // the tag size is synchsafe always
  out->insert(out->end(), frames.begin(), frames.end());
  return true;
}

}  // namespace lyra
