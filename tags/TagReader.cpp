/*
 * Reads one tag set, and on request one picture, out of an audio file held in memory.
 * ReadFileTagSet clears the outputs, makes sure the legacy text handlers are in place and lets
 * ReadTags pick a reader by format code. Formats with TagLib tags hand their candidates in order
 * of preference to FromFirst, which copies from the first non-empty one; FLAC and the Ogg formats
 * go through VorbisFields and FromComments instead. The results are copied into the caller's
 * structures, so the TagLib objects may die when a reader returns. A reader may leave partial
 * results behind when it fails, and ReadFileTagSet wipes them.
 */
#include "tags/TagReader.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
// The on-demand module's formats.
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "tags/EdgeTags.h"
#include "tags/Id3v2Bounds.h"
#include "tags/MemoryStream.h"
#include "tags/TextRepair.h"
#include "tags/VorbisComments.h"
#include "tags/WaveChunks.h"

namespace lyra {

namespace {

// Format codes of the engine (the tags library sits below it).
enum : int { kMpeg = 1, kOgg = 2, kWave = 3, kFlac = 5, kOggFlac = 6, kAc3 = 7, kAac = 8, kOpus = 10, kMp4 = 11, kGeneral = 12 };

TagLib::String FromLegacy(const TagLib::ByteVector& data) {
  // ID3v1 fields are padded with NULs (or spaces); the text ends at the first NUL.
  size_t n = 0;
  while (n < data.size() && data[n] != '\0') ++n;
  // A field that fills its whole width has no NUL, so n then equals the full size and the scan
  // stops at the bound.
  std::string utf8 = LegacyTextToUtf8(reinterpret_cast<const uint8_t*>(data.data()), n);
  return TagLib::String(utf8, TagLib::String::UTF8);
}

// ID3v1 alone strips white space, because its fixed-width fields may be padded with spaces; the
// other two handlers keep spaces as stored.
class Id3v1Legacy final : public TagLib::ID3v1::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    return FromLegacy(data).stripWhiteSpace();
  }
};
class Id3v2Legacy final : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return FromLegacy(data); }
};
class InfoLegacy final : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return FromLegacy(data); }
};

// TagLib keeps these handlers process-wide; they hold no state, so one set of them,
// installed once before the first parse, serves every thread.
void InstallLegacyHandlers() {
  static std::once_flag once;
  // TagLib keeps only the pointers, so the handlers are function statics that outlive this call.
  // call_once makes threads that arrive together wait until all three are set, so none of them
  // parses with a half-installed set.
  std::call_once(once, [] {
    static const Id3v1Legacy v1;
    static const Id3v2Legacy v2;
    static const InfoLegacy info;
    TagLib::ID3v1::Tag::setStringHandler(&v1);
    TagLib::ID3v2::Tag::setLatin1StringHandler(&v2);
    TagLib::RIFF::Info::Tag::setStringHandler(&info);
  });
}

// TagLib's own conversion drops a string with a lone surrogate; this repairs it.
std::string Utf8(const TagLib::String& s) { return Utf16UnitsToUtf8(s.toCWString(), s.size()); }

// Only the first of several values is taken; a missing key and an empty list both give an empty
// string, which ParseGain rejects.
std::string FirstProperty(const TagLib::PropertyMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return {};
  return Utf8(it->second.front());
}

// "-6.48 dB" -> -6.48; false when the value is not a number.
bool ParseGain(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod stops at the first character that is not part of a number, so a unit such as " dB"
  // needs no stripping. With "abc" nothing is consumed and end stays at the start; "nan" and
  // "1e999" do parse but are not finite. In each of these cases *value keeps what it held.
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Tag::properties() is not virtual in TagLib 1.x: the base gives only the generic
// fields ("3" for "3/12", no ReplayGain), so ask the concrete tag.
TagLib::PropertyMap PropertiesOf(const TagLib::Tag* tag) {
  if (auto* t = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::APE::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::RIFF::Info::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::ID3v1::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::MP4::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::ASF::Tag*>(tag)) return t->properties();
  return tag->properties();
}

// A null tag counts as empty, which lets callers put an absent tag into a candidate list without a
// check of their own.
bool TagIsEmpty(const TagLib::Tag* tag) { return !tag || tag->isEmpty(); }

// The tag must not be null; FromFirst ensures that. Fields the tag lacks become empty texts, while
// the peaks are written only when they parse and otherwise keep the zero of the cleared TagSet.
void FillFromTag(const TagLib::Tag* tag, TagSet* out) {
  out->title = Utf8(tag->title());
  out->artist = Utf8(tag->artist());
  out->album = Utf8(tag->album());
  out->comment = Utf8(tag->comment());
  out->genre = Utf8(tag->genre());
  TagLib::PropertyMap props = PropertiesOf(tag);
  // The texts as stored ("2019-05-01", "3/12"), not the numbers TagLib makes of them.
  out->year = FirstProperty(props, "DATE");
  // The number is only a fallback, and TagLib gives 0 for an unset year, so 0 is left out rather
  // than shown as "0". The track number below is handled the same way.
  if (out->year.empty() && tag->year()) out->year = std::to_string(tag->year());
  out->track = FirstProperty(props, "TRACKNUMBER");
  if (out->track.empty() && tag->track()) out->track = std::to_string(tag->track());
  double peak = 0;
  out->hasTrackGain = ParseGain(FirstProperty(props, "REPLAYGAIN_TRACK_GAIN"), &out->trackGain);
  // A peak is looked at only when its gain was read. It goes through a local, so a malformed peak
  // leaves trackPeak at 0, meaning unknown. ParseGain serves here because it accepts any finite
  // number.
  if (out->hasTrackGain && ParseGain(FirstProperty(props, "REPLAYGAIN_TRACK_PEAK"), &peak))
    out->trackPeak = peak;
  out->hasAlbumGain = ParseGain(FirstProperty(props, "REPLAYGAIN_ALBUM_GAIN"), &out->albumGain);
  if (out->hasAlbumGain && ParseGain(FirstProperty(props, "REPLAYGAIN_ALBUM_PEAK"), &peak))
    out->albumPeak = peak;
}

bool TakePicture(const TagLib::ByteVector& data, const TagLib::String& mime, int type,
                 TagPicture* out) {
  // A refused picture leaves *out untouched, so a caller can go on to the next one. The cap is
  // inclusive: exactly kMaxPictureBytes still passes.
  if (data.isEmpty() || data.size() > kMaxPictureBytes) return false;
  out->bytes.assign(data.begin(), data.end());
  out->mime = Utf8(mime);
  out->type = type;
  return true;
}

// The front cover, else the first picture that fits the cap.
void PictureFromId3v2(TagLib::ID3v2::Tag* tag, TagPicture* out) {
  if (!tag || !out) return;
  const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
  const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
  for (auto* f : frames) {
    // The cast guards against frames filed under APIC that TagLib holds as another class. Empty
    // and oversized pictures are skipped here already, so an oversized front cover does not keep a
    // smaller picture from being used.
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
    if (!pic || pic->picture().isEmpty() || pic->picture().size() > kMaxPictureBytes) continue;
    if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
      TakePicture(pic->picture(), pic->mimeType(), pic->type(), out);
      return;
    }
    // The first usable picture is only remembered while the search for a front cover goes on: with
    // a back cover followed by a front cover, the front cover is returned.
    if (!first) first = pic;
  }
  if (first) TakePicture(first->picture(), first->mimeType(), first->type(), out);
}

// The same choice as PictureFromId3v2, over FLAC picture blocks. The list only borrows its
// pictures; the caller keeps them alive during the call.
void PictureFromList(const TagLib::List<TagLib::FLAC::Picture*>& list, TagPicture* out) {
  if (!out) return;
  const TagLib::FLAC::Picture* first = nullptr;
  for (auto* pic : list) {
    if (!pic || pic->data().isEmpty() || pic->data().size() > kMaxPictureBytes) continue;
    if (pic->type() == TagLib::FLAC::Picture::FrontCover) {
      TakePicture(pic->data(), pic->mimeType(), pic->type(), out);
      return;
    }
    if (!first) first = pic;
  }
  if (first) TakePicture(first->data(), first->mimeType(), first->type(), out);
}

// Tries the candidates in order and fills from the first that holds anything.
bool FromFirst(std::initializer_list<const TagLib::Tag*> candidates, TagSet* out) {
  // Tags are not merged: an ID3v2 tag that holds just a title wins over an APE tag with every
  // field filled.
  for (const TagLib::Tag* t : candidates) {
    if (!TagIsEmpty(t)) {
      FillFromTag(t, out);
      return true;
    }
  }
  return false;
}

bool ReadMpegLike(const uint8_t* data, size_t size, TagKind kind, TagSet* tags,
                  TagPicture* picture) {
  // The tag pointers come from this object, so it has to stay in scope until the texts and the
  // picture have been copied.
  EdgeTags edge(data, size);
  TagLib::ID3v2::Tag* v2 = edge.Id3v2();
  bool found = false;
  switch (kind) {
    case TagKind::kId3v1: found = FromFirst({edge.Id3v1()}, tags); break;
    case TagKind::kId3v2: found = FromFirst({v2}, tags); break;
    // Takes kBest and any value outside the enum.
    default: found = FromFirst({v2, edge.Ape(), edge.Id3v1()}, tags); break;
  }
  // PictureFromId3v2 copes with a null tag and a null picture, so neither is tested here. Pictures
  // in an APE tag are not looked for.
  if (found && kind != TagKind::kId3v1) PictureFromId3v2(v2, picture);
  return found;
}

// Vorbis comments by our own parser (see tags/VorbisComments.h), filled as the TagLib
// tags are: several values of a field joined with a space.
void FillFromComments(const VorbisFields& f, TagSet* out) {
  out->title = FieldText(f, "TITLE");
  out->artist = FieldText(f, "ARTIST");
  out->album = FieldText(f, "ALBUM");
  out->comment = FieldText(f, "DESCRIPTION");
  // DESCRIPTION is preferred; COMMENT is used only when it gives no text.
  if (out->comment.empty()) out->comment = FieldText(f, "COMMENT");
  out->genre = FieldText(f, "GENRE");
  // Date, track and gains take the first value alone, since joined values would no longer read as
  // one date or number: from "3" and "4" the track is "3", not "3 4".
  auto first = [&](const char* key) {
    auto it = f.fields.find(key);
    return it == f.fields.end() || it->second.empty() ? std::string() : it->second.front();
  };
  out->year = first("DATE");
  out->track = first("TRACKNUMBER");
  double peak = 0;
  out->hasTrackGain = ParseGain(first("REPLAYGAIN_TRACK_GAIN"), &out->trackGain);
  if (out->hasTrackGain && ParseGain(first("REPLAYGAIN_TRACK_PEAK"), &peak)) out->trackPeak = peak;
  out->hasAlbumGain = ParseGain(first("REPLAYGAIN_ALBUM_GAIN"), &out->albumGain);
  if (out->hasAlbumGain && ParseGain(first("REPLAYGAIN_ALBUM_PEAK"), &peak)) out->albumPeak = peak;
}

// Found when the comment holds a field or a picture was taken.
bool FromComments(const VorbisFields& f, TagSet* tags, TagPicture* picture) {
  TagLib::List<TagLib::FLAC::Picture*> list;
  // The TagLib list holds bare pointers and does not delete them, so this vector owns the parsed
  // pictures until PictureFromList has copied its choice.
  std::vector<std::unique_ptr<TagLib::FLAC::Picture>> owned;
  if (picture) {
    for (const auto& raw : f.pictures) {
      auto pic = std::make_unique<TagLib::FLAC::Picture>();
      // A block that does not parse is passed over, and the others can still supply the cover.
      if (!pic->parse(TagLib::ByteVector(reinterpret_cast<const char*>(raw.data()),
                                         static_cast<unsigned>(raw.size()))))
        continue;
      list.append(pic.get());
      owned.push_back(std::move(pic));
    }
  }
  FillFromComments(f, tags);
  PictureFromList(list, picture);
  // A comment with pictures but no fields counts as found only when the caller asked for a picture
  // and one fitted the cap.
  return !f.fields.empty() || (picture && !picture->bytes.empty());
}

// The comment packet of Ogg FLAC: one of the metadata packets after the first.
bool OggFlacComment(TagLib::Ogg::File* file, VorbisFields* f) {
  TagLib::ByteVector head = file->packet(0);
  // Bytes 7 and 8 of the first packet are read below, so it must have at least nine.
  if (head.size() < 9) return false;
  // The number of metadata packets that follow, high byte first: 0x01 0x02 gives 258. The loop
  // stops after 16 whatever the count says, which bounds the work on a damaged header.
  const unsigned count = (static_cast<uint8_t>(head[7]) << 8) | static_cast<uint8_t>(head[8]);
  bool found = false;
  for (unsigned i = 1; i <= count && i <= 16; ++i) {
    TagLib::ByteVector p = file->packet(i);
    // Each packet starts with a four-byte FLAC block header. The body length is taken from the
    // packet size, not from the length stored in that header, so it cannot run past the packet.
    if (p.size() < 4) break;
    // The low seven bits are the block type, 4 for comments and 6 for a picture; the top bit marks
    // the last block. 0x84 is thus a comment block that also ends the loop.
    const uint8_t type = static_cast<uint8_t>(p[0]) & 0x7F;
    const auto* body = reinterpret_cast<const uint8_t*>(p.data()) + 4;
    // The first comment block that parses is kept. If parsing fails, found stays false and a later
    // block gets its turn.
    if (type == 4 && !found) {
      found = ParseVorbisComment(body, p.size() - 4, f);
    } else if (type == 6) {
      f->pictures.emplace_back(body, body + (p.size() - 4));
    }
    if (static_cast<uint8_t>(p[0]) & 0x80) break;
  }
  // Pictures alone do not make a result here; without a comment block the caller treats the file
  // as untagged.
  return found;
}

bool ReadWave(const uint8_t* data, size_t size, TagKind kind, TagSet* tags,
              TagPicture* picture) {
  if (kind == TagKind::kId3v1) return false;
  const uint8_t* body = nullptr;
  size_t length = 0;
  // The chunk id is tried in both spellings, lower case first. If the chunk's tag is empty, kBest
  // goes on to INFO below.
  if (FindWaveChunk(data, size, "id3 ", nullptr, &body, &length) ||
      FindWaveChunk(data, size, "ID3 ", nullptr, &body, &length)) {
    BoundedId3v2 v2(body, length);
    if (FromFirst({v2.Tag()}, tags)) {
      PictureFromId3v2(v2.Tag(), picture);
      return true;
    }
  }
  // From here on only INFO and DISP are left, and neither is an ID3v2 tag.
  if (kind == TagKind::kId3v2) return false;
  bool found = false;
  if (FindWaveChunk(data, size, "LIST", "INFO", &body, &length) && length <= kMaxTagBytes) {
    // TagLib takes the list body with its "INFO" type.
    TagLib::RIFF::Info::Tag info(TagLib::ByteVector(reinterpret_cast<const char*>(body) - 4,
                                                    static_cast<unsigned>(length + 4)));
    found = FromFirst({&info}, tags);
  }
  // DISP text is the title where INFO gave none.
  std::string disp = ReadWaveDisplayText(data, size);
  // The title is still empty from the initial clearing when there was no INFO, so DISP text can
  // make a result on its own.
  if (!disp.empty() && tags->title.empty()) {
    tags->title = disp;
    found = true;
  }
  return found;
}

// MP4 atoms: the texts, and the first cover of "covr" (MP4 keeps no picture types).
bool ReadMp4(MemoryTagStream* stream, TagKind kind, TagSet* tags, TagPicture* picture) {
  if (kind == TagKind::kId3v1 || kind == TagKind::kId3v2) return false;
  // The false tells TagLib to skip the audio properties, which are not needed for tags; the other
  // TagLib files here are opened the same way.
  TagLib::MP4::File file(stream, false);
  TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
  if (!tag) return false;
  const bool found = FromFirst({tag}, tags);
  if (picture && tag->contains("covr")) {
    for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
      // Every format other than PNG and BMP is reported as JPEG.
      const char* mime = art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : art.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp" : "image/jpeg";
      // Type 3 is front cover, given to whichever cover is taken. An empty or oversized one makes
      // TakePicture return false, and the next is tried.
      if (TakePicture(art.data(), mime, 3, picture)) break;
    }
  }
  return found || (picture && !picture->bytes.empty());
}

// The general decoder's formats, told apart by their first bytes: APE tags in WavPack,
// Monkey's Audio and Musepack, ID3v2 in AIFF and TTA, ASF's own fields in WMA.
bool ReadGeneral(const uint8_t* data, size_t size, MemoryTagStream* stream, TagKind kind, TagSet* tags,
                 TagPicture* picture) {
  // The size is compared first, so memcmp does not read past the end of a very short file.
  auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
  const bool v1 = kind == TagKind::kId3v1, v2 = kind == TagKind::kId3v2;
  if (starts("wvpk", 4)) {
    TagLib::WavPack::File f(stream, false);
    // This branch reads APE and ID3v1 tags only, so a request for ID3v2 fails even on a valid
    // file.
    if (!f.isValid() || v2) return false;
    // The has...Tag tests turn a tag the file does not really carry into null, which FromFirst
    // skips. APE comes before ID3v1, whose fields are short and fixed in width.
    return v1 ? FromFirst({f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags)
              : FromFirst({f.hasAPETag() ? f.APETag() : nullptr, f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags);
  }
  if (starts("MAC ", 4)) {
    TagLib::APE::File f(stream, false);
    if (!f.isValid() || v2) return false;
    return v1 ? FromFirst({f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags)
              : FromFirst({f.hasAPETag() ? f.APETag() : nullptr, f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags);
  }
  // Musepack has two stream layouts with different signatures; TagLib opens both with one class.
  if (starts("MPCK", 4) || starts("MP+", 3)) {
    TagLib::MPC::File f(stream, false);
    if (!f.isValid() || v2) return false;
    return v1 ? FromFirst({f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags)
              : FromFirst({f.hasAPETag() ? f.APETag() : nullptr, f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr}, tags);
  }
  if (starts("FORM", 4)) {
    TagLib::RIFF::AIFF::File f(stream, false);
    // An invalid file and one without an ID3v2 tag both end as null, which FromFirst turns into
    // "not found".
    TagLib::ID3v2::Tag* id3 = f.isValid() && f.hasID3v2Tag() ? f.tag() : nullptr;
    if (v1 || !FromFirst({id3}, tags)) return false;
    PictureFromId3v2(id3, picture);
    return true;
  }
  if (starts("TTA1", 4)) {
    TagLib::TrueAudio::File f(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!f.isValid()) return false;
    TagLib::ID3v2::Tag* id3 = f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr;
    TagLib::ID3v1::Tag* old = f.hasID3v1Tag() ? f.ID3v1Tag() : nullptr;
    // A request for one kind gets just that tag; otherwise ID3v2 is preferred and ID3v1 is the
    // fallback.
    const bool found = v1 ? FromFirst({old}, tags) : v2 ? FromFirst({id3}, tags) : FromFirst({id3, old}, tags);
    if (found && !v1) PictureFromId3v2(id3, picture);
    return found;
  }
  if (starts("\x30\x26\xB2\x75", 4)) {
    TagLib::ASF::File f(stream, false);
    // ASF has its own fields, so only a kBest request can be answered.
    if (!f.isValid() || v1 || v2) return false;
    return FromFirst({f.tag()}, tags);
  }
  return false;
}

bool ReadTags(const uint8_t* data, size_t size, int formatCode, TagKind kind, TagSet* tags,
              TagPicture* picture, bool fileMapped) {
  // Only the Ogg, MP4 and general readers go through this stream; the others work on the bytes
  // directly.
  MemoryTagStream stream(data, size, fileMapped);
  switch (formatCode) {
    case kMpeg:
    case kAac:
    case kAc3:
      return ReadMpegLike(data, size, kind, tags, picture);
    case kWave:
      return ReadWave(data, size, kind, tags, picture);
    case kFlac: {
      // Vorbis comments have no TagKind of their own and are reached only through kBest.
      if (kind == TagKind::kId3v1 || kind == TagKind::kId3v2) return false;
      VorbisFields f;
      bool hasComment = false;
      if (!ReadFlacBlocks(data, size, &f, &hasComment)) return false;
      return FromComments(f, tags, picture);
    }
    case kOgg:
    case kOggFlac:
    case kOpus: {
      if (kind == TagKind::kId3v1 || kind == TagKind::kId3v2) return false;
      VorbisFields f;
      if (formatCode == kOgg) {
        TagLib::Ogg::Vorbis::File file(&stream, false);
        if (!file.isValid()) return false;
        // Packet 0 is the identification header and packet 1 the comment header, which opens with
        // its type byte 3 and "vorbis". Those seven bytes are skipped before parsing.
        TagLib::ByteVector p = file.packet(1);
        if (p.size() < 7 || std::memcmp(p.data(), "\x03vorbis", 7) != 0 ||
            !ParseVorbisComment(reinterpret_cast<const uint8_t*>(p.data()) + 7, p.size() - 7, &f))
          return false;
      } else if (formatCode == kOpus) {
        TagLib::Ogg::Opus::File file(&stream, false);
        if (!file.isValid()) return false;
        // As for Vorbis, but the signature is the eight bytes "OpusTags".
        TagLib::ByteVector p = file.packet(1);
        if (p.size() < 8 || std::memcmp(p.data(), "OpusTags", 8) != 0 ||
            !ParseVorbisComment(reinterpret_cast<const uint8_t*>(p.data()) + 8, p.size() - 8, &f))
          return false;
      } else {
        TagLib::Ogg::FLAC::File file(&stream, false);
        if (!file.isValid() || !OggFlacComment(&file, &f)) return false;
      }
      return FromComments(f, tags, picture);
    }
    case kMp4:
      return ReadMp4(&stream, kind, tags, picture);
    case kGeneral:
      return ReadGeneral(data, size, &stream, kind, tags, picture);
    default:
      return false;
  }
}

}  // namespace

bool ReadFileTagSet(const uint8_t* data, size_t size, int formatCode, TagKind kind,
                    TagSet* tags, TagPicture* picture, bool fileMapped) {
  *tags = TagSet{};
  // The outputs are cleared before the input is checked, so a null or empty input also leaves no
  // values from an earlier call.
  if (picture) *picture = TagPicture{};
  if (!data || size == 0) return false;
  // Nothing thrown below (TagLib's allocations included) leaves the library: a tag that
  // cannot be read is a tag the file does not have.
  try {
    // Has to come before any parsing, or TagLib would decode the legacy fields with its own
    // default.
    InstallLegacyHandlers();
    if (ReadTags(data, size, formatCode, kind, tags, picture, fileMapped)) return true;
  } catch (...) {
  }
  *tags = TagSet{};
  if (picture) *picture = TagPicture{};
  return false;
}

}  // namespace lyra
