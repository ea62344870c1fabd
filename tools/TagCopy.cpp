#include "tools/TagCopy.h"

#include "tags/TagWriter.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

int CopyTags(VOdor* engine, const std::string& in, const std::string& out, int format) {
  if (!FormatHoldsTags(format)) return 0;
  FullTags full{};
  if (!engine->ReadFileTagsFull(in.c_str(), kFormatAuto, &full, kPictureBytes)) return 0;  // none to copy
  TagSet tags;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  tags.title = text(full.texts.title);
  tags.artist = text(full.texts.artist);
  tags.album = text(full.texts.album);
  tags.year = text(full.texts.year);
  tags.comment = text(full.texts.comment);
  tags.genre = text(full.texts.genre);
  tags.track = text(full.texts.track);
  tags.hasTrackGain = full.hasTrackGain != 0;
  tags.hasAlbumGain = full.hasAlbumGain != 0;
  tags.trackGain = full.trackGain;
  tags.trackPeak = full.trackPeak;
  tags.albumGain = full.albumGain;
  tags.albumPeak = full.albumPeak;
  TagPicture picture;
  if (full.picture && full.pictureBytes) {
    const auto* p = static_cast<const uint8_t*>(full.picture);
    picture.bytes.assign(p, p + full.pictureBytes);
    picture.mime = text(full.pictureMime);
    picture.type = full.pictureType;
  }
  if (!WriteFileTagSet(out, format, tags, &picture)) {
    PrintError("cannot write the tags into " + out);
    return 1;
  }
  return 0;
}

}  // namespace lyra::cli
