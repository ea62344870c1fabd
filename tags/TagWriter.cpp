/*
 * Writes a TagSet and an optional picture into an existing audio file, each format getting its own
 * kind of tag. WriteFileTagSet opens the file with the TagLib class for the format code, sets the
 * texts from the map that Properties builds, adds the picture where the format takes one and
 * saves. Changes stay in memory until save, so a failure before it leaves the file as it was.
 * Pictures are built here and then handed over to TagLib, which frees them.
 */
#include "tags/TagWriter.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <memory>

namespace lyra {
namespace {

enum : int { kMpeg = 1, kOgg = 2, kWave = 3, kFlac = 5, kOggFlac = 6 };

TagLib::String Utf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

std::string Fixed(const char* format, double v) {
  // Longer output is cut to the buffer rather than overrunning it; -6.48 with "%.2f dB" gives
  // "-6.48 dB".
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The texts by their common names; ID3v2 takes the ReplayGain ones as TXXX frames.
TagLib::PropertyMap Properties(const TagSet& t, bool withGain) {
  TagLib::PropertyMap m;
  // Empty texts are left out of the map, so no blank field is written for them.
  auto put = [&m](const char* key, const std::string& value) {
    if (!value.empty()) m.replace(key, TagLib::StringList(Utf8(value)));
  };
  put("TITLE", t.title);
  put("ARTIST", t.artist);
  put("ALBUM", t.album);
  put("DATE", t.year);
  put("GENRE", t.genre);
  put("TRACKNUMBER", t.track);
  put("COMMENT", t.comment);
  // A peak of 0 is one the source did not give.
  if (withGain && t.hasTrackGain) {
    put("REPLAYGAIN_TRACK_GAIN", Fixed("%.2f dB", t.trackGain));
    // Peaks keep six decimals, so 0.98883149 is stored as "0.988831". A peak without its gain is
    // not written.
    if (t.trackPeak > 0) put("REPLAYGAIN_TRACK_PEAK", Fixed("%.6f", t.trackPeak));
  }
  if (withGain && t.hasAlbumGain) {
    put("REPLAYGAIN_ALBUM_GAIN", Fixed("%.2f dB", t.albumGain));
    if (t.albumPeak > 0) put("REPLAYGAIN_ALBUM_PEAK", Fixed("%.6f", t.albumPeak));
  }
  return m;
}

bool HasPicture(const TagPicture* p) { return p && !p->bytes.empty(); }

TagLib::ByteVector Bytes(const TagPicture& p) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(p.bytes.data()), static_cast<unsigned int>(p.bytes.size()));
}

// A FLAC picture block (what FLAC and Vorbis comments carry); owned by the caller until
// handed to TagLib.
std::unique_ptr<TagLib::FLAC::Picture> FlacPicture(const TagPicture& p) {
  auto pic = std::make_unique<TagLib::FLAC::Picture>();
  // Only the picture types 0 to 20 are passed on; the reader's -1 for none, or 21, becomes 3, the
  // front cover.
  pic->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type >= 0 && p.type <= 20 ? p.type : 3));
  // A missing MIME type is given as JPEG without a look at the bytes.
  pic->setMimeType(Utf8(p.mime.empty() ? "image/jpeg" : p.mime));
  pic->setData(Bytes(p));
  return pic;
}

void AddToXiph(TagLib::Ogg::XiphComment* xiph, const TagSet& t, const TagPicture* picture) {
  xiph->setProperties(Properties(t, true));
  // release() hands the picture to the comment, which deletes it; keeping the unique_ptr would
  // free it twice.
  if (HasPicture(picture)) xiph->addPicture(FlacPicture(*picture).release());
}

}  // namespace

bool FormatHoldsTags(int formatCode) {
  return formatCode == kMpeg || formatCode == kOgg || formatCode == kWave || formatCode == kFlac ||
         formatCode == kOggFlac;
}

bool WriteFileTagSet(const std::string& path, int formatCode, const TagSet& tags, const TagPicture* picture) {
  try {
    switch (formatCode) {
      case kMpeg: {
        TagLib::MPEG::File f(path.c_str(), false);
        if (!f.isValid()) return false;
        // The true creates the tag when the file has none, so the pointer can be used directly.
        // The file object owns it.
        TagLib::ID3v2::Tag* v2 = f.ID3v2Tag(true);
        v2->setProperties(Properties(tags, true));
        if (HasPicture(picture)) {
          auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
          frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(
              picture->type >= 0 && picture->type <= 20 ? picture->type : 3));
          frame->setMimeType(Utf8(picture->mime.empty() ? "image/jpeg" : picture->mime));
          frame->setPicture(Bytes(*picture));
          // The tag takes ownership of the frame here, which is why it is made with a plain new
          // and not deleted.
          v2->addFrame(frame);
        }
        // Only ID3v2 is saved, as version 2.4. Other tags such as ID3v1 and APE are stripped, so
        // they cannot keep texts that contradict the new ones.
        return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
      }
      case kOgg: {
        TagLib::Ogg::Vorbis::File f(path.c_str(), false);
        if (!f.isValid() || !f.tag()) return false;
        AddToXiph(f.tag(), tags, picture);
        return f.save();
      }
      case kOggFlac: {
        TagLib::Ogg::FLAC::File f(path.c_str(), false);
        if (!f.isValid() || !f.tag()) return false;
        AddToXiph(f.tag(), tags, picture);
        return f.save();
      }
      case kFlac: {
        TagLib::FLAC::File f(path.c_str(), false);
        if (!f.isValid()) return false;
        f.xiphComment(true)->setProperties(Properties(tags, true));
        // In FLAC the picture becomes a metadata block of the file itself, not a field of the
        // comment as in the Ogg formats. The file takes ownership.
        if (HasPicture(picture)) f.addPicture(FlacPicture(*picture).release());
        return f.save();
      }
      case kWave: {
        TagLib::RIFF::WAV::File f(path.c_str(), false);
        if (!f.isValid()) return false;
        TagLib::RIFF::Info::Tag* info = f.InfoTag();
        // The gains are left out because INFO has no fields for them. This call also sets the
        // date, so it must come before the full date is written to ICRD, or "2019-05-01" would end
        // up as 2019.
        info->setProperties(Properties(tags, false));
        // The generic mapping takes a year number only; a full date stays as written.
        if (!tags.year.empty()) info->setFieldText("ICRD", Utf8(tags.year));
        return f.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers);
      }
      default:
        // A format without tags counts as success, so callers need not ask FormatHoldsTags first.
        return true;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace lyra
