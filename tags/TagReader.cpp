#include "tags/TagReader.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "tags/MemoryStream.h"
#include "tags/WaveChunks.h"

namespace lyra {

namespace {

// Format codes of the engine (the tags library sits below it).
enum : int { kMpeg = 1, kOgg = 2, kWave = 3, kFlac = 5, kOggFlac = 6, kAac = 8, kOpus = 10 };

TagLib::String FromLegacy(const TagLib::ByteVector& data) {
  // ID3v1 fields are padded with NULs (or spaces); the text ends at the first NUL.
  size_t n = 0;
  while (n < data.size() && data[n] != '\0') ++n;
  std::string utf8 = LegacyTextToUtf8(reinterpret_cast<const uint8_t*>(data.data()), n);
  return TagLib::String(utf8, TagLib::String::UTF8);
}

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
  std::call_once(once, [] {
    static const Id3v1Legacy v1;
    static const Id3v2Legacy v2;
    static const InfoLegacy info;
    TagLib::ID3v1::Tag::setStringHandler(&v1);
    TagLib::ID3v2::Tag::setLatin1StringHandler(&v2);
    TagLib::RIFF::Info::Tag::setStringHandler(&info);
  });
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::string FirstProperty(const TagLib::PropertyMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return {};
  return Utf8(it->second.front());
}

// "-6.48 dB" -> -6.48; false when the value is not a number.
bool ParseGain(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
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
  return tag->properties();
}

bool TagIsEmpty(const TagLib::Tag* tag) { return !tag || tag->isEmpty(); }

void FillFromTag(const TagLib::Tag* tag, TagSet* out) {
  out->title = Utf8(tag->title());
  out->artist = Utf8(tag->artist());
  out->album = Utf8(tag->album());
  out->comment = Utf8(tag->comment());
  out->genre = Utf8(tag->genre());
  TagLib::PropertyMap props = PropertiesOf(tag);
  // The texts as stored ("2019-05-01", "3/12"), not the numbers TagLib makes of them.
  out->year = FirstProperty(props, "DATE");
  if (out->year.empty() && tag->year()) out->year = std::to_string(tag->year());
  out->track = FirstProperty(props, "TRACKNUMBER");
  if (out->track.empty() && tag->track()) out->track = std::to_string(tag->track());
  double peak = 0;
  out->hasTrackGain = ParseGain(FirstProperty(props, "REPLAYGAIN_TRACK_GAIN"), &out->trackGain);
  if (out->hasTrackGain && ParseGain(FirstProperty(props, "REPLAYGAIN_TRACK_PEAK"), &peak))
    out->trackPeak = peak;
  out->hasAlbumGain = ParseGain(FirstProperty(props, "REPLAYGAIN_ALBUM_GAIN"), &out->albumGain);
  if (out->hasAlbumGain && ParseGain(FirstProperty(props, "REPLAYGAIN_ALBUM_PEAK"), &peak))
    out->albumPeak = peak;
}

bool TakePicture(const TagLib::ByteVector& data, const TagLib::String& mime, int type,
                 TagPicture* out) {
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
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
    if (!pic || pic->picture().isEmpty() || pic->picture().size() > kMaxPictureBytes) continue;
    if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
      TakePicture(pic->picture(), pic->mimeType(), pic->type(), out);
      return;
    }
    if (!first) first = pic;
  }
  if (first) TakePicture(first->picture(), first->mimeType(), first->type(), out);
}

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
  for (const TagLib::Tag* t : candidates) {
    if (!TagIsEmpty(t)) {
      FillFromTag(t, out);
      return true;
    }
  }
  return false;
}

bool ReadMpegLike(MemoryTagStream* stream, TagKind kind, TagSet* tags, TagPicture* picture) {
  TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return false;
  TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
  TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
  TagLib::APE::Tag* ape = file.hasAPETag() ? file.APETag() : nullptr;
  bool found = false;
  switch (kind) {
    case TagKind::kId3v1: found = FromFirst({v1}, tags); break;
    case TagKind::kId3v2: found = FromFirst({v2}, tags); break;
    default: found = FromFirst({v2, ape, v1}, tags); break;
  }
  if (found && kind != TagKind::kId3v1) PictureFromId3v2(v2, picture);
  return found;
}

bool ReadWave(const uint8_t* data, size_t size, MemoryTagStream* stream, TagKind kind,
              TagSet* tags, TagPicture* picture) {
  TagLib::RIFF::WAV::File file(stream, false);
  if (!file.isValid()) return false;
  TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
  if (kind == TagKind::kId3v1) return false;
  if (FromFirst({v2}, tags)) {
    PictureFromId3v2(v2, picture);
    return true;
  }
  if (kind == TagKind::kId3v2) return false;
  bool found = FromFirst({file.hasInfoTag() ? file.InfoTag() : nullptr}, tags);
  // DISP text is the title where INFO gave none.
  std::string disp = ReadWaveDisplayText(data, size);
  if (!disp.empty() && tags->title.empty()) {
    tags->title = disp;
    found = true;
  }
  return found;
}

}  // namespace

bool ReadFileTagSet(const uint8_t* data, size_t size, int formatCode, TagKind kind,
                    TagSet* tags, TagPicture* picture) {
  *tags = TagSet{};
  if (picture) *picture = TagPicture{};
  if (!data || size == 0) return false;
  InstallLegacyHandlers();
  MemoryTagStream stream(data, size);
  switch (formatCode) {
    case kMpeg:
    case kAac:
      return ReadMpegLike(&stream, kind, tags, picture);
    case kWave:
      return ReadWave(data, size, &stream, kind, tags, picture);
    case kFlac: {
      if (kind == TagKind::kId3v1 || kind == TagKind::kId3v2) return false;
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) return false;
      bool found = FromFirst({file.hasXiphComment() ? file.xiphComment() : nullptr}, tags);
      PictureFromList(file.pictureList(), picture);
      return found || (picture && !picture->bytes.empty());
    }
    case kOgg:
    case kOggFlac:
    case kOpus: {
      if (kind == TagKind::kId3v1 || kind == TagKind::kId3v2) return false;
      TagLib::Ogg::XiphComment* xiph = nullptr;
      std::unique_ptr<TagLib::File> file;
      if (formatCode == kOgg) {
        auto f = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
        xiph = f->isValid() ? f->tag() : nullptr;
        file = std::move(f);
      } else if (formatCode == kOpus) {
        auto f = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        xiph = f->isValid() ? f->tag() : nullptr;
        file = std::move(f);
      } else {
        auto f = std::make_unique<TagLib::Ogg::FLAC::File>(&stream, false);
        xiph = f->isValid() && f->hasXiphComment() ? f->tag() : nullptr;
        file = std::move(f);
      }
      if (!xiph) return false;
      bool found = FromFirst({xiph}, tags);
      PictureFromList(xiph->pictureList(), picture);
      return found || (picture && !picture->bytes.empty());
    }
    default:
      return false;
  }
}

}  // namespace lyra
