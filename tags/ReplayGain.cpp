/*
 * Reads ReplayGain values out of an audio file's bytes and writes them into the tags of a file on
 * disk. For reading, Sniff names the container, ReadGains opens the tag that belongs to it and
 * flattens it to key/value Pairs, and TakeReplayGain or TakeR128 fills the ReplayGainInfo from
 * those; MPEG streams can fall back to the LAME header. For writing, WritableContainer sniffs the
 * head of the file and checks permissions, FieldsOf formats the values, and Rewrite opens the file
 * through TagLib, applies the change and saves. Keys are matched in upper case on both paths.
 */
#include "tags/ReplayGain.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tags/EdgeTags.h"
#include "tags/Id3v2Bounds.h"
#include "tags/MemoryStream.h"
#include "tags/WaveChunks.h"

namespace lyra {

namespace {

// Values beyond these limits are refused, not clamped.
constexpr double kMaxGainDb = 64.0;
constexpr double kMaxPeak = 64.0;
// R128 gains are relative to -23 LUFS, ReplayGain's to -18 LUFS.
constexpr double kR128ToReplayGainDb = 5.0;

// kAdts is kept apart from kMpeg because such a stream is not searched for a LAME tag and is
// refused for writing.
enum class Container { kUnknown, kMpeg, kAdts, kFlac, kVorbis, kOpus, kOggFlac, kMp4, kWave, kWavPack, kApe };

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

bool SkipSpaces(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
  return true;
}

// A plain decimal number ("+1.5", "-0.25", "3", "1e2"), then spaces and an optional unit.
bool ParseNumber(const std::string& text, const char* unit, double* value) {
  // For "-6.50 dB" with unit "DB", strtod stops at the space, the spaces are skipped, the two unit
  // letters match in upper case and the end of the text is reached. "-6.50 dBx" leaves a character
  // over and fails.
  const char* p = text.c_str();
  SkipSpaces(&p);
  // strtod would also take "inf", "nan" and hexadecimal; a gain is none of them.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  // Demands a digit, or a point followed by one, right after the sign.
  if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return false;
  if (*q == '0' && (q[1] == 'x' || q[1] == 'X')) return false;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // A number such as 1e999 overflows to infinity and is refused here.
  if (end == p || !std::isfinite(v)) return false;
  p = end;
  SkipSpaces(&p);
  // p[0] is known not to be the terminator, so p[1] is at worst the terminator itself and taking
  // two characters stays within the text.
  if (unit && p[0] && Upper(std::string(p, 2)) == unit) {
    p += 2;
    SkipSpaces(&p);
  }
  if (*p) return false;
  *value = v;
  return true;
}

// key must be given in upper case. Empty values are passed over, so a later duplicate with text
// can still be found; with no match the result is an empty string, which the number parsers
// refuse.
std::string Find(const Pairs& pairs, const char* key) {
  for (const auto& [k, v] : pairs)
    if (Upper(k) == key && !v.empty()) return v;
  return {};
}

// Fills the REPLAYGAIN_* fields found among pairs; true when a gain was taken.
bool TakeReplayGain(const Pairs& pairs, GainSource source, ReplayGainInfo* info) {
  double v = 0;
  bool any = false;
  // Track and album are independent. A peak is looked at only when its gain parsed, and a bad peak
  // leaves info's value as it was without rejecting the gain.
  if (ParseGainText(Find(pairs, "REPLAYGAIN_TRACK_GAIN"), &v)) {
    info->hasTrackGain = true;
    info->trackGain = v;
    if (ParsePeakText(Find(pairs, "REPLAYGAIN_TRACK_PEAK"), &v)) info->trackPeak = v;
    any = true;
  }
  if (ParseGainText(Find(pairs, "REPLAYGAIN_ALBUM_GAIN"), &v)) {
    info->hasAlbumGain = true;
    info->albumGain = v;
    if (ParsePeakText(Find(pairs, "REPLAYGAIN_ALBUM_PEAK"), &v)) info->albumPeak = v;
    any = true;
  }
  if (any) info->source = source;
  return any;
}

// A field that occurs several times contributes its first value alone.
Pairs XiphPairs(const TagLib::Ogg::XiphComment* xiph) {
  Pairs out;
  if (!xiph) return out;
  for (const auto& [key, values] : xiph->fieldListMap())
    if (!values.isEmpty()) out.emplace_back(Utf8(key), Utf8(values.front()));
  return out;
}

Pairs Id3v2Pairs(TagLib::ID3v2::Tag* tag) {
  Pairs out;
  if (!tag) return out;
  for (auto* f : tag->frameList("TXXX")) {
    // frameList hands out base-class frames; one that TagLib did not parse as user text is
    // skipped.
    auto* t = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f);
    if (!t) continue;
    const TagLib::StringList fields = t->fieldList();  // the description, then the values
    // fields[0] repeats the description, so a frame with fewer than two entries has no value.
    if (fields.size() >= 2) out.emplace_back(Utf8(t->description()), Utf8(fields[1]));
  }
  return out;
}

// Binary and locator items are left out, as they hold no text to parse.
Pairs ApePairs(const TagLib::APE::Tag* tag) {
  Pairs out;
  if (!tag) return out;
  for (const auto& [key, item] : tag->itemListMap())
    if (item.type() == TagLib::APE::Item::Text) out.emplace_back(Utf8(key), Utf8(item.toString()));
  return out;
}

Pairs Mp4Pairs(const TagLib::MP4::Tag* tag) {
  static const std::string kPrefix = "----:COM.APPLE.ITUNES:";
  Pairs out;
  if (!tag) return out;
  for (const auto& [key, item] : tag->itemMap()) {
    const std::string k = Upper(Utf8(key));
    // Keeps freeform items under this prefix and cuts it off:
    // "----:com.apple.iTunes:replaygain_track_gain" becomes "REPLAYGAIN_TRACK_GAIN", the form Find
    // looks for.
    if (k.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const TagLib::StringList values = item.toStringList();
    if (!values.isEmpty()) out.emplace_back(k.substr(kPrefix.size()), Utf8(values.front()));
  }
  return out;
}

// An R128 value: a signed Q7.8 integer as decimal text.
bool ParseR128(const std::string& text, double* db) {
  // "-1536" is -1536 / 256 = -6 dB against the R128 reference and comes out as -1 dB of ReplayGain
  // after the 5 dB shift.
  const char* p = text.c_str();
  SkipSpaces(&p);
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  // Without this test an empty text would pass as 0, since strtol reports no error for it.
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old value would look like a failure.
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  const char* rest = end;
  SkipSpaces(&rest);
  if (errno || *rest || v < -32768 || v > 32767) return false;
  *db = static_cast<double>(v) / 256.0 + kR128ToReplayGainDb;
  return true;
}

// Works like TakeReplayGain, but the R128 fields have no peak, so the peaks in info stay as they
// are.
bool TakeR128(const Pairs& pairs, ReplayGainInfo* info) {
  double v = 0;
  bool any = false;
  if (ParseR128(Find(pairs, "R128_TRACK_GAIN"), &v)) {
    info->hasTrackGain = true;
    info->trackGain = v;
    any = true;
  }
  if (ParseR128(Find(pairs, "R128_ALBUM_GAIN"), &v)) {
    info->hasAlbumGain = true;
    info->albumGain = v;
    any = true;
  }
  if (any) info->source = GainSource::kOpusR128;
  return any;
}

// Containers with a signature at a fixed place are tested first; after that a leading ID3v2 tag is
// stepped over to find FLAC or an MPEG sync. The helper checks bounds, so short data simply fails
// to match.
Container Sniff(const uint8_t* data, size_t size) {
  auto at = [&](size_t off, const char* magic, size_t n) {
    return off + n <= size && std::memcmp(data + off, magic, n) == 0;
  };
  if (at(4, "ftyp", 4)) return Container::kMp4;
  if (at(0, "RIFF", 4) && at(8, "WAVE", 4)) return Container::kWave;
  if (at(0, "wvpk", 4)) return Container::kWavPack;
  if (at(0, "MAC ", 4)) return Container::kApe;
  if (at(0, "OggS", 4) && size > 27) {
    // An Ogg page header is 27 bytes, and its last byte counts the entries of the segment table
    // that follows. With one segment the first packet starts at 28.
    const size_t body = 27 + static_cast<size_t>(data[26]);  // after the segment table
    if (at(body, "OpusHead", 8)) return Container::kOpus;
    if (at(body, "\x01vorbis", 7)) return Container::kVorbis;
    if (at(body, "\x7F" "FLAC", 5)) return Container::kOggFlac;
    return Container::kUnknown;
  }
  const size_t skip = Id3v2TagExtent(data, size);
  if (at(skip, "fLaC", 4)) return Container::kFlac;
  // The sync is eleven set bits. FF FB has layer bits 01 and is MPEG audio; FF F1 has 00 and is
  // ADTS.
  if (skip + 2 <= size && data[skip] == 0xFF && (data[skip + 1] & 0xE0) == 0xE0)
    return (data[skip + 1] & 0x06) == 0 ? Container::kAdts : Container::kMpeg;  // layer bits 0: ADTS
  // An ID3v2 tag with no known stream behind it still counts as MPEG, so the tag gets read.
  return skip ? Container::kMpeg : Container::kUnknown;
}

// The first page's OpusHead output gain (Q7.8 dB, little-endian, at offset 16).
double OpusHeaderGain(const uint8_t* data, size_t size) {
  // Relies on Sniff having found OpusHead in the first page. A header too short for the field
  // gives 0 dB.
  if (size < 28) return 0;
  const size_t body = 27 + static_cast<size_t>(data[26]);
  if (body + 18 > size) return 0;
  // The cast to 16 bits restores the sign: bytes 00 FE form 0xFE00, which is -512, or -2 dB.
  const auto v = static_cast<int16_t>(data[body + 16] | (data[body + 17] << 8));
  return v / 256.0;
}

// The LAME tag of the stream's first frame: radio (track) and audiophile (album) gain,
// each 16 bits: name (3), originator (3), sign (1), tenths of dB (9); and the peak as
// 9.23 fixed point.
bool TakeLameGain(const uint8_t* data, size_t size, ReplayGainInfo* info) {
  size_t pos = Id3v2TagExtent(data, size);
  // The first frame is looked for in at most 4096 bytes after the tag, so a long stretch of other
  // data does not cost a scan of the whole stream.
  const size_t limit = std::min(size, pos + 4096);
  while (pos + 4 <= limit && !(data[pos] == 0xFF && (data[pos + 1] & 0xE0) == 0xE0)) ++pos;
  if (pos + 4 > limit) return false;
  const uint8_t b1 = data[pos + 1], b3 = data[pos + 3];
  // Version bits 11 are MPEG-1, channel bits 11 are mono, and a cleared lowest bit in the second
  // byte means a 2-byte CRC follows the header.
  const bool mpeg1 = ((b1 >> 3) & 3) == 3;
  const bool mono = ((b3 >> 6) & 3) == 3;
  const bool crc = !(b1 & 1);
  // The Xing header sits behind the frame's side information, whose length depends on version and
  // channels. For MPEG-1 stereo without CRC, x is pos + 4 + 32 = pos + 36.
  const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  size_t x = pos + 4 + (crc ? 2 : 0) + side;
  if (x + 8 > size) return false;
  if (std::memcmp(data + x, "Xing", 4) != 0 && std::memcmp(data + x, "Info", 4) != 0) return false;
  const uint32_t flags = (static_cast<uint32_t>(data[x + 4]) << 24) | (data[x + 5] << 16) |
                         (data[x + 6] << 8) | data[x + 7];
  size_t l = x + 8;
  // Each flag announces an optional field: frame count, byte count, the 100-byte seek table and
  // the quality. With all four set the LAME part begins at x + 8 + 112.
  if (flags & 1) l += 4;
  if (flags & 2) l += 4;
  if (flags & 4) l += 100;
  if (flags & 8) l += 4;
  // 19 bytes reach the end of the second gain word: the peak is at 11 to 14, the gains at 15 to
  // 18.
  if (l + 19 > size) return false;
  const uint8_t* e = data + l;
  // A full-scale peak of 1.0 is stored as 0x00800000.
  const uint32_t peakFixed = (static_cast<uint32_t>(e[11]) << 24) | (e[12] << 16) | (e[13] << 8) | e[14];
  const double peak = peakFixed / 8388608.0;  // 2^23
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    // 0x2C41 splits into name 1, originator 3, sign 0 and 65 tenths: a track gain of +6.5 dB.
    const unsigned g = (e[15 + 2 * i] << 8) | e[16 + 2 * i];
    const unsigned name = g >> 13;
    const unsigned originator = (g >> 10) & 7;
    if (name == 0 || originator == 0) continue;  // not set
    const double db = ((g >> 9) & 1 ? -1.0 : 1.0) * (g & 0x1FF) / 10.0;
    // The name bits, not the position of the word, decide between track and album. The single peak
    // goes with the track gain.
    if (name == 1) {
      info->hasTrackGain = true;
      info->trackGain = db;
      if (peak > 0 && peak <= kMaxPeak) info->trackPeak = peak;
      any = true;
    } else if (name == 2) {
      info->hasAlbumGain = true;
      info->albumGain = db;
      any = true;
    }
  }
  if (any) info->source = GainSource::kLame;
  return any;
}

}  // namespace

// value is written on success alone, so callers may keep a default in it. "+64 dB" is still
// accepted, "64.01 dB" is not.
bool ParseGainText(const std::string& text, double* value) {
  double v = 0;
  if (!ParseNumber(text, "DB", &v) || std::fabs(v) > kMaxGainDb) return false;
  *value = v;
  return true;
}

// Takes no unit, so "1.0 dB" is refused, as is a negative peak. A peak above 1 is valid up to the
// limit.
bool ParsePeakText(const std::string& text, double* value) {
  double v = 0;
  if (!ParseNumber(text, nullptr, &v) || v < 0 || v > kMaxPeak) return false;
  *value = v;
  return true;
}

namespace {

// Expects data already checked by ReadReplayGain, and may throw or leave info partly filled when
// it returns false; the caller handles both.
bool ReadGains(const uint8_t* data, size_t size, ReplayGainInfo* info) {
  // Declared ahead of the TagLib file objects because they read through it and must be destroyed
  // first. The false passed to them skips reading the audio properties, which are not needed here.
  MemoryTagStream stream(data, size);
  switch (Sniff(data, size)) {
    case Container::kFlac: {
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      return file.isValid() && file.hasXiphComment() &&
             TakeReplayGain(XiphPairs(file.xiphComment()), GainSource::kXiph, info);
    }
    case Container::kVorbis: {
      TagLib::Ogg::Vorbis::File file(&stream, false);
      return file.isValid() && TakeReplayGain(XiphPairs(file.tag()), GainSource::kXiph, info);
    }
    case Container::kOggFlac: {
      TagLib::Ogg::FLAC::File file(&stream, false);
      return file.isValid() && file.hasXiphComment() &&
             TakeReplayGain(XiphPairs(file.tag()), GainSource::kXiph, info);
    }
    case Container::kOpus: {
      TagLib::Ogg::Opus::File file(&stream, false);
      if (!file.isValid()) return false;
      const Pairs pairs = XiphPairs(file.tag());
      // R128 is Opus's own; REPLAYGAIN_* comments only where a tagger wrote them instead.
      const bool found = TakeR128(pairs, info) || TakeReplayGain(pairs, GainSource::kXiph, info);
      // Set even when no gain was found, but then false is returned and ReadReplayGain resets
      // info.
      info->opusHeaderGain = OpusHeaderGain(data, size);
      return found;
    }
    case Container::kMp4: {
      TagLib::MP4::File file(&stream, false);
      return file.isValid() && file.tag() &&
             TakeReplayGain(Mp4Pairs(file.tag()), GainSource::kMp4, info);
    }
    case Container::kWave: {
      // The "id3 " chunk through the capped rewrite, as every ID3v2 tag is read.
      const uint8_t* body = nullptr;
      size_t length = 0;
      // Both spellings are tried, since chunk names are compared by case.
      if (!FindWaveChunk(data, size, "id3 ", nullptr, &body, &length) &&
          !FindWaveChunk(data, size, "ID3 ", nullptr, &body, &length))
        return false;
      BoundedId3v2 v2(body, length);
      return v2.Tag() && TakeReplayGain(Id3v2Pairs(v2.Tag()), GainSource::kId3v2, info);
    }
    case Container::kWavPack: {
      TagLib::WavPack::File file(&stream, false);
      return file.isValid() && file.hasAPETag() &&
             TakeReplayGain(ApePairs(file.APETag()), GainSource::kApe, info);
    }
    case Container::kApe: {
      TagLib::APE::File file(&stream, false);
      return file.isValid() && file.hasAPETag() &&
             TakeReplayGain(ApePairs(file.APETag()), GainSource::kApe, info);
    }
    case Container::kMpeg:
    case Container::kAdts: {
      // Read at their offsets within the caps: never a search through the whole stream,
      // never a frame inflated without bound.
      EdgeTags edge(data, size);
      // The first source that yields a gain wins, in the order ID3v2, APE, LAME. They are not
      // mixed: a track gain from ID3v2 is not joined by an album gain from APE.
      if (edge.Id3v2() && TakeReplayGain(Id3v2Pairs(edge.Id3v2()), GainSource::kId3v2, info)) return true;
      if (edge.Ape() && TakeReplayGain(ApePairs(edge.Ape()), GainSource::kApe, info)) return true;
      // Both kinds share this case, so the stream is sniffed again to keep ADTS frames from being
      // read as MPEG headers.
      return Sniff(data, size) == Container::kMpeg && TakeLameGain(data, size, info);
    }
    case Container::kUnknown:
      break;
  }
  return false;
}

}  // namespace

bool ReadReplayGain(const uint8_t* data, size_t size, ReplayGainInfo* info) {
  *info = ReplayGainInfo{};
  // Twelve bytes is what the longest fixed signature, RIFF with WAVE at offset 8, takes up.
  if (!data || size < 12) return false;
  // Nothing thrown by the tag library (its allocations included) leaves here: a gain that
  // cannot be read is one the file does not have.
  try {
    // Anything but success falls through to the reset below, so a caller never sees half-filled
    // values.
    if (ReadGains(data, size, info)) return true;
  } catch (...) {
  }
  *info = ReplayGainInfo{};
  return false;
}

// --- writing ---------------------------------------------------------------------------

namespace {

// Writes the sign and two decimals, such as "-6.50 dB" or "+1.25 dB", a form ParseGainText reads
// back.
std::string GainText(double db) {
  char s[32];
  std::snprintf(s, sizeof s, "%+.2f dB", db);
  return s;
}

std::string PeakText(double peak) {
  char s[32];
  std::snprintf(s, sizeof s, "%.6f", peak);
  return s;
}

// The inverse of ParseR128: -6.5 dB becomes (-6.5 - 5) * 256 = -2944. The clamp keeps the result
// in the 16-bit range that ParseR128 accepts.
std::string R128Text(double replayGainDb) {
  long q = std::lround((replayGainDb - kR128ToReplayGainDb) * 256.0);
  if (q < -32768) q = -32768;
  if (q > 32767) q = 32767;
  return std::to_string(q);
}

// The keys must be upper case, as PutId3v2 and PutMp4 compare them with upper-cased names from the
// file. Album keys are listed only with hasAlbum, and the Put functions touch no key that is not
// listed.
Pairs FieldsOf(const ReplayGainValues& v) {
  Pairs out{{"REPLAYGAIN_TRACK_GAIN", GainText(v.trackGain)},
            {"REPLAYGAIN_TRACK_PEAK", PeakText(v.trackPeak)}};
  if (v.hasAlbum) {
    out.emplace_back("REPLAYGAIN_ALBUM_GAIN", GainText(v.albumGain));
    out.emplace_back("REPLAYGAIN_ALBUM_PEAK", PeakText(v.albumPeak));
  }
  return out;
}

void PutXiph(TagLib::Ogg::XiphComment* xiph, const Pairs& fields) {
  // The last argument replaces earlier values of the field instead of adding another.
  for (const auto& [k, v] : fields) xiph->addField(k, TagLib::String(v, TagLib::String::UTF8), true);
}

void PutId3v2(TagLib::ID3v2::Tag* tag, const Pairs& fields) {
  for (const auto& [k, v] : fields) {
    // Any spelling of the same description goes, so one value remains.
    for (auto* f : TagLib::ID3v2::FrameList(tag->frameList("TXXX"))) {
      auto* t = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f);
      // removeFrame changes the tag's own list, which is why the loop walks a copy of it.
      if (t && Upper(Utf8(t->description())) == k) tag->removeFrame(t);
    }
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
    frame->setDescription(k);
    frame->setText(v);
    // The tag takes ownership of the frame, so it is not deleted here.
    tag->addFrame(frame);
  }
}

void PutApe(TagLib::APE::Tag* tag, const Pairs& fields) {
  for (const auto& [k, v] : fields) tag->addValue(k, v, true);
}

void PutMp4(TagLib::MP4::Tag* tag, const Pairs& fields) {
  static const char* kPrefix = "----:com.apple.iTunes:";
  for (const auto& [k, v] : fields) {
    // Matching keys are gathered first and removed afterwards, because removing them during the
    // loop would disturb the map being walked.
    std::vector<TagLib::String> stale;
    for (const auto& [key, item] : tag->itemMap())
      if (Upper(Utf8(key)) == Upper(kPrefix + k)) stale.push_back(key);
    for (const auto& key : stale) tag->removeItem(key);
    // Stored in lower case after the prefix, as in "----:com.apple.iTunes:replaygain_track_gain";
    // Mp4Pairs ignores case when reading it.
    std::string lower = k;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tag->setItem(kPrefix + lower, TagLib::MP4::Item(TagLib::StringList(TagLib::String(v))));
  }
}

// The first bytes of the file (past an ID3v2 tag, so an MPEG or FLAC stream behind one is
// recognised), to choose the tag to write.
bool ReadHead(const std::string& path, std::vector<uint8_t>* head, std::string* error) {
  // False is returned only when the file cannot be opened. One that is empty or cannot be read
  // gives an empty head, which Sniff then calls unknown.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  head->assign(4096, 0);
  ssize_t n = ::pread(fd, head->data(), head->size(), 0);
  if (n > 0) {
    head->resize(static_cast<size_t>(n));
    const size_t skip = Id3v2TagExtent(head->data(), head->size());
    // The bound keeps a tag's claimed size from asking for a buffer of 256 MiB or more.
    if (skip && skip < (size_t{1} << 28)) {
      std::vector<uint8_t> more(64, 0);
      const ssize_t m = ::pread(fd, more.data(), more.size(), static_cast<off_t>(skip));
      // Keeps the offsets of the real file: for a tag of 300000 bytes, head grows to that length
      // with zeros past the 4096 read, and the 64 bytes after the tag land at 300000, where Sniff
      // looks for the stream. For a short tag the head is cut back and those bytes are read again.
      head->resize(skip, 0);
      if (m > 0) head->insert(head->end(), more.begin(), more.begin() + m);
    }
  } else {
    head->clear();
  }
  ::close(fd);
  return true;
}

}  // namespace

namespace {

// The container to write into, or kUnknown with the reason when there is none.
Container WritableContainer(const std::string& path, std::string* error) {
  std::vector<uint8_t> head;
  if (!ReadHead(path, &head, error)) return Container::kUnknown;
  const Container kind = Sniff(head.data(), head.size());
  // ADTS can be read for gains but is turned away here, so callers never get kAdts back.
  if (kind == Container::kUnknown || kind == Container::kAdts) {
    *error = "this format has no tag to hold ReplayGain";
    return Container::kUnknown;
  }
  if (::access(path.c_str(), W_OK) != 0) {
    *error = std::strerror(errno);
    return Container::kUnknown;
  }
  // A file its owner marked read-only stays so, even for a user whom the system would let
  // write it anyway (root).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
    *error = "the file is read-only";
    return Container::kUnknown;
  }
  return kind;
}

}  // namespace

// Runs the same checks WriteReplayGain starts with, and changes nothing in the file. error is set
// when the answer is no.
bool CanWriteReplayGain(const std::string& path, std::string* error) {
  return WritableContainer(path, error) != Container::kUnknown;
}

namespace {

// Opens the file (the arguments of File's constructor), lets put change its tag and save
// it; false with the reason.
template <class File, class Put, class... Open>
bool Rewrite(std::string* error, Put put, Open&&... open) {
  File f(std::forward<Open>(open)...);
  if (!f.isValid()) {
    *error = "the file's structure could not be read";
    return false;
  }
  // TagLib falls back to opening for reading when it cannot open for writing; saving would then
  // fail with a less clear reason.
  if (f.readOnly()) {
    *error = "Permission denied";
    return false;
  }
  // put returns the result of save, so false here means the write itself failed.
  if (put(f)) return true;
  *error = "the tag could not be written";
  return false;
}

}  // namespace

// Each branch changes just the ReplayGain fields of the tag its container uses and leaves the
// saving to TagLib. If WritableContainer refuses, kind is kUnknown and error already holds the
// reason.
bool WriteReplayGain(const std::string& path, const ReplayGainValues& values, std::string* error) {
  const Container kind = WritableContainer(path, error);
  const Pairs fields = FieldsOf(values);
  const TagLib::FileName name(path.c_str());
  // Serves the Ogg types whose tag() is a Xiph comment. FLAC has its own branch because its tag()
  // covers several tag kinds, so the comment has to be asked for by name.
  auto xiph = [&](auto& f) {
    PutXiph(f.tag(), fields);
    return f.save();
  };
  auto ape = [&](auto& f) {
    // The true creates an APE tag when the file has none.
    PutApe(f.APETag(true), fields);
    return f.save();
  };
  switch (kind) {
    case Container::kFlac:
      return Rewrite<TagLib::FLAC::File>(error, [&](auto& f) {
        PutXiph(f.xiphComment(true), fields);
        return f.save();
      }, name, false);
    case Container::kVorbis: return Rewrite<TagLib::Ogg::Vorbis::File>(error, xiph, name, false);
    case Container::kOggFlac: return Rewrite<TagLib::Ogg::FLAC::File>(error, xiph, name, false);
    case Container::kOpus:
      return Rewrite<TagLib::Ogg::Opus::File>(error, [&](auto& f) {
        TagLib::Ogg::XiphComment* x = f.tag();
        // Opus's own fields; REPLAYGAIN_* would be counted twice by readers that take both.
        for (const char* k : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                              "REPLAYGAIN_ALBUM_PEAK"})
          x->removeFields(k);
        // Gains alone are written for Opus; the peaks in values have no R128 field to go to.
        x->addField("R128_TRACK_GAIN", R128Text(values.trackGain), true);
        if (values.hasAlbum) x->addField("R128_ALBUM_GAIN", R128Text(values.albumGain), true);
        return f.save();
      }, name, false);
    case Container::kMp4:
      return Rewrite<TagLib::MP4::File>(error, [&](auto& f) {
        // PutMp4 removes other spellings of a key before it sets the new item, so one value per
        // key remains.
        PutMp4(f.tag(), fields);
        return f.save();
      }, name, false);
    case Container::kWave:
      return Rewrite<TagLib::RIFF::WAV::File>(error, [&](auto& f) {
        PutId3v2(f.ID3v2Tag(), fields);
        // Only the ID3v2 chunk is written; an INFO chunk stays as it is.
        return f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone);
      }, name, false);
    case Container::kWavPack: return Rewrite<TagLib::WavPack::File>(error, ape, name, false);
    case Container::kApe: return Rewrite<TagLib::APE::File>(error, ape, name, false);
    case Container::kMpeg:
      return Rewrite<TagLib::MPEG::File>(error, [&](auto& f) {
        // The true creates the ID3v2 tag if it is missing, so a bare MPEG stream can be tagged
        // too.
        PutId3v2(f.ID3v2Tag(true), fields);
        // ID3v2 alone; an APE or ID3v1 tag the file has is kept, not stripped.
        return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                      TagLib::File::DoNotDuplicate);
      }, name, TagLib::ID3v2::FrameFactory::instance(), false);
    // WritableContainer has already turned kAdts into kUnknown; both are listed so that the switch
    // names every container.
    case Container::kAdts:
    case Container::kUnknown:
      break;
  }
  return false;  // the reason is WritableContainer's
}

}  // namespace lyra
