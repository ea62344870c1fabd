/*
 * Finds how many samples to skip at the start of an MP4 track and how many to play. ReadEditList
 * walks the nested boxes down to the track's edit list, each search confined to its parent's body.
 * ParseItunSmpb takes the same two figures from a line of text. Both return a trim with present
 * false when the figures cannot be had.
 */
#include "av/Mp4Gapless.h"

#include <cstdio>
#include <cstring>

namespace lyra {

namespace {

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p) { return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// One box of [p, end): its type and body; false when none fits.
struct Box {
  const uint8_t* body = nullptr;
  const uint8_t* end = nullptr;
  char type[5] = {};
};

bool NextBox(const uint8_t*& p, const uint8_t* end, Box* box) {
  if (end - p < 8) return false;
  uint64_t size = Be32(p);
  size_t header = 8;
  // A 32-bit size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the
  // end of the range.
  if (size == 1) {
    if (end - p < 16) return false;
    size = Be64(p + 8);
    header = 16;
  } else if (size == 0) {
    size = static_cast<uint64_t>(end - p);
  }
  // The size counts the header, so a smaller one is malformed. Refusing it also guarantees that p
  // moves forward and the callers' loops end.
  if (size < header || size > static_cast<uint64_t>(end - p)) return false;
  std::memcpy(box->type, p + 4, 4);
  box->body = p + header;
  box->end = p + size;
  p = box->end;
  return true;
}

bool FindChild(const uint8_t* p, const uint8_t* end, const char* type, Box* out) {
  Box b;
  // Looks at direct children only, and the first match wins; a malformed box ends the search.
  while (NextBox(p, end, &b))
    if (std::memcmp(b.type, type, 4) == 0) {
      *out = b;
      return true;
    }
  return false;
}

// A full box's version, and the field at `v0` or `v1` bytes after its flags.
bool FullBoxField(const Box& b, size_t v0, size_t v1, bool wide1, uint64_t* value) {
  if (b.end - b.body < 4) return false;
  const bool v = b.body[0] == 1;
  // The 4 bytes are version and flags. Version 1 has 64-bit times before the field, so offsets 8
  // and 16 land on bytes 12 and 20 of the body.
  const size_t at = 4 + (v ? v1 : v0);
  const size_t width = v && wide1 ? 8 : 4;
  if (static_cast<size_t>(b.end - b.body) < at + width) return false;
  *value = width == 8 ? Be64(b.body + at) : Be32(b.body + at);
  return true;
}

}  // namespace

Mp4Trim ReadEditList(const uint8_t* data, size_t size, uint32_t trackId, double rate) {
  Mp4Trim trim;
  const uint8_t* end = data + size;
  Box moov, mvhd;
  if (!FindChild(data, end, "moov", &moov) || !FindChild(moov.body, moov.end, "mvhd", &mvhd)) return trim;
  uint64_t movieScale = 0;
  // Both time scales are divisors below, hence the refusal of zero here and for the media scale.
  if (!FullBoxField(mvhd, 8, 16, false, &movieScale) || movieScale == 0) return trim;
  const uint8_t* p = moov.body;
  Box trak;
  while (NextBox(p, moov.end, &trak)) {
    if (std::memcmp(trak.type, "trak", 4) != 0) continue;
    Box tkhd, edts, elst, mdia, mdhd;
    uint64_t id = 0, mediaScale = 0;
    if (!FindChild(trak.body, trak.end, "tkhd", &tkhd) || !FullBoxField(tkhd, 8, 16, false, &id) || id != trackId)
      continue;
    if (!FindChild(trak.body, trak.end, "edts", &edts) || !FindChild(edts.body, edts.end, "elst", &elst)) return trim;
    if (!FindChild(trak.body, trak.end, "mdia", &mdia) || !FindChild(mdia.body, mdia.end, "mdhd", &mdhd) ||
        !FullBoxField(mdhd, 8, 16, false, &mediaScale) || mediaScale == 0)
      return trim;
    if (elst.end - elst.body < 8) return trim;
    const bool wide = elst.body[0] == 1;
    const uint32_t count = Be32(elst.body + 4);
    // Duration, media time and rate take 4 + 4 + 4 bytes, or 8 + 8 + 4 in version 1.
    const size_t entry = wide ? 20 : 12;
    const uint8_t* e = elst.body + 8;
    for (uint32_t i = 0; i < count && static_cast<size_t>(elst.end - e) >= entry; ++i, e += entry) {
      const uint64_t duration = wide ? Be64(e) : Be32(e);
      // Read as signed, so that 0xFFFFFFFF becomes the -1 that marks an empty edit.
      const int64_t mediaTime = wide ? static_cast<int64_t>(Be64(e + 8)) : static_cast<int32_t>(Be32(e + 4));
      if (mediaTime < 0) continue;  // an empty edit: a pause before the sound, not ours to play
      trim.present = true;
      // The start is in media units but the duration in movie units. At rate 44100, a start of
      // 2112 in scale 44100 gives 2112 samples, and a duration of 5000 in scale 1000 gives 220500.
      trim.priming = static_cast<double>(mediaTime) * rate / static_cast<double>(mediaScale);
      trim.length = static_cast<double>(duration) * rate / static_cast<double>(movieScale);
      return trim;
    }
    return trim;
  }
  return trim;
}

Mp4Trim ParseItunSmpb(const char* text) {
  Mp4Trim trim;
  unsigned zero = 0, priming = 0, padding = 0;
  unsigned long long length = 0;
  // All four numbers must parse: a priming of 00000840 gives 2112 samples. The padding is read
  // only to get to the length.
  if (text && std::sscanf(text, " %x %x %x %llx", &zero, &priming, &padding, &length) == 4 && length > 0) {
    trim.present = true;
    trim.priming = priming;
    trim.length = static_cast<double>(length);
  }
  return trim;
}

}  // namespace lyra
