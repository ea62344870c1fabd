/*
 * Writes ReplayGain values into a file's tags and carries a whole tag set from one file to
 * another, reading through the engine and writing through the tag writer.
 */
#include "engine/VOdorTagWriting.h"

#include "tags/ReplayGain.h"
#include "tags/TagWriter.h"

namespace lyra {

bool CanWriteReplayGainTags(const std::string& path, std::string* error) {
  return CanWriteReplayGain(path, error);
}

bool WriteReplayGainTags(const std::string& path, const ReplayGainTagValues& values, std::string* error) {
  ReplayGainValues v;
  v.trackGain = values.trackGain;
  v.trackPeak = values.trackPeak;
  v.hasAlbum = values.hasAlbum;
  v.albumGain = values.albumGain;
  v.albumPeak = values.albumPeak;
  return WriteReplayGain(path, v, error);
}

bool CopyFileTags(VOdor* engine, const std::string& in, const std::string& out, int format) {
  if (!FormatHoldsTags(format)) return true;
  FullTags full{};
  // Any failed read counts as success and leaves out untouched. Without kPictureDecode, an image
  // the engine cannot decode does not fail the read and lose the texts.
  if (!engine->ReadFileTagsFull(in.c_str(), kFormatAuto, &full, kPictureBytes)) return true;  // none to copy
  TagSet tags;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  tags.title = text(full.texts.title);
  tags.artist = text(full.texts.artist);
  tags.album = text(full.texts.album);
  tags.year = text(full.texts.year);
  tags.comment = text(full.texts.comment);
  tags.genre = text(full.texts.genre);
  tags.track = text(full.texts.track);
  // The numbers below are copied even when their flag is 0, so a gain means something only where
  // its flag is set.
  tags.hasTrackGain = full.hasTrackGain != 0;
  tags.hasAlbumGain = full.hasAlbumGain != 0;
  tags.trackGain = full.trackGain;
  tags.trackPeak = full.trackPeak;
  tags.albumGain = full.albumGain;
  tags.albumPeak = full.albumPeak;
  TagPicture picture;
  // With no picture the record stays as constructed, yet its address is still passed to the
  // writer.
  if (full.picture && full.pictureBytes) {
    const auto* p = static_cast<const uint8_t*>(full.picture);
    picture.bytes.assign(p, p + full.pictureBytes);
    picture.mime = text(full.pictureMime);
    picture.type = full.pictureType;
  }
  return WriteFileTagSet(out, format, tags, &picture);
}

}  // namespace lyra
