// Tag and cover operations. Tags are read by the tags library from a mapping of the
// file: the open stream's own mapping for the stream calls (after the engine's tag
// decoder confirmed the format by a header-only attach), a mapping of its own for the
// file calls. The playing decoder and the playback thread's locks are never touched.
#include <cstring>

#include "decoders/BlockQueue.h"
#include "decoders/DecoderFactory.h"
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "engine/StreamOpen.h"
#include "platform/Raster.h"
#include "platform/Text.h"
#include "tags/PictureDecode.h"
#include "tags/TagReader.h"

namespace lyra {

// Fills the caller's tag records with pointers into one result set that the engine object owns,
// and paints a decoded cover. The public calls fix the text width and the tag kind, then go
// through ReadTagsOfStream or ReadTagsOfFile. These take tagLock, fill tagResults and hand over to
// PublishTags, which points the record at the strings, picture bytes and bitmap held there.
// Nothing in a record belongs to the caller: the next tag read on the same object replaces what it
// points to, so a caller copies whatever it wants to keep.
struct DEv3u::TagResults {
  TagSet tags;
  TagPicture picture;
  std::unique_ptr<RasterImage> bitmap;
  std::string ansi[7];
  std::u16string wide[7];
};

// Defined here because TagResults is complete only in this source; the owning pointer in the class
// needs no more than the declaration.
void DEv3u::TagResultsDeleter::operator()(TagResults* results) const { delete results; }

namespace {

// A code other than the two named ones counts as "best", so an unknown kind is never refused.
TagKind KindFromCode(int code) {
  if (code == kTagId3v1) return TagKind::kId3v1;
  if (code == kTagId3v2) return TagKind::kId3v2;
  return TagKind::kBest;
}

// Either pointer may be null. The type becomes -1 because 0 is a valid ID3v2 picture type, and the
// MIME pointer gets static storage so that it is not null when there is no picture.
void ClearRecords(StreamTags* texts, FullTags* full) {
  static const char kEmpty[] = "";
  if (texts) std::memset(texts, 0, sizeof(*texts));
  if (full) {
    std::memset(full, 0, sizeof(*full));
    full->pictureType = -1;
    full->pictureMime = kEmpty;
  }
}

}  // namespace

// Runs with tagLock held by the caller and works from tagResults alone. The records are cleared
// first, so a tag that was not found leaves no stale pointers behind.
int DEv3u::PublishTags(int found, bool wide, StreamTags* texts, FullTags* full,
                       int pictureFlags) {
  ClearRecords(texts, full);
  if (!found) {
    SetErrorCode(kErrNoId3Tag);
    return 0;
  }
  TagResults& r = *tagResults;
  // This order must match ansiSlots and wideSlots below, since one index pairs all three: index 3
  // is the year in each.
  const std::string* fields[7] = {&r.tags.title, &r.tags.artist, &r.tags.album, &r.tags.year,
                                  &r.tags.comment, &r.tags.genre, &r.tags.track};
  // Both widths are prepared before any pointer is stored, so a conversion that throws leaves the
  // record cleared instead of half filled.
  for (int i = 0; i < 7; ++i) {
    r.ansi[i] = *fields[i];
    try {
      r.wide[i] = Utf8ToUtf16(*fields[i]);
    } catch (...) {
      SetErrorCode(kErrMemory);
      return 0;
    }
  }
  // The full record wins when both are given; texts then stays cleared.
  StreamTags* out = full ? &full->texts : texts;
  const char** ansiSlots[7] = {&out->title, &out->artist, &out->album, &out->year,
                               &out->comment, &out->genre, &out->track};
  const char16_t** wideSlots[7] = {&out->titleWide, &out->artistWide, &out->albumWide,
                                   &out->yearWide, &out->commentWide, &out->genreWide,
                                   &out->trackWide};
  // Only the slots of the requested width are set; those of the other width stay null from
  // ClearRecords.
  for (int i = 0; i < 7; ++i) {
    if (wide)
      *wideSlots[i] = r.wide[i].c_str();
    else
      *ansiSlots[i] = r.ansi[i].c_str();
  }
  if (!full) return 1;
  // The values are copied whatever the flags say, so a reader of the record has to test the flags
  // first.
  full->hasTrackGain = r.tags.hasTrackGain;
  full->hasAlbumGain = r.tags.hasAlbumGain;
  full->trackGain = static_cast<float>(r.tags.trackGain);
  full->trackPeak = static_cast<float>(r.tags.trackPeak);
  full->albumGain = static_cast<float>(r.tags.albumGain);
  full->albumPeak = static_cast<float>(r.tags.albumPeak);
  // A missing or unrequested picture is still a success: the record keeps type -1 and a null
  // picture pointer.
  if (r.picture.bytes.empty() || !(pictureFlags & (kPictureBytes | kPictureDecode))) return 1;
  full->picture = r.picture.bytes.data();
  full->pictureBytes = static_cast<uint32_t>(r.picture.bytes.size());
  full->pictureType = r.picture.type;
  full->pictureMime = r.picture.mime.c_str();
  if (!(pictureFlags & kPictureDecode)) return 1;
  // Preset so that a decode that fails without giving a reason is reported as an unsupported
  // image.
  PictureResult result = PictureResult::kUnsupported;
  r.bitmap = DecodePicture(r.picture.bytes.data(), r.picture.bytes.size(), &result);
  // The call returns 0 here although the texts, gains and raw picture bytes are already in the
  // record and stay there.
  if (!r.bitmap) {
    if (result == PictureResult::kDamaged)
      SetErrorText(u"Picture damaged.");
    else if (result == PictureResult::kTooLarge)
      SetErrorText(u"Picture too large.");
    else
      SetErrorCode(kErrUnsupportedImage);
    return 0;
  }
  // Borrowed: tagResults keeps the image and destroys it at a later tag read.
  full->bitmap = r.bitmap.get();
  full->bitmapWidth = r.bitmap->Width();
  full->bitmapHeight = r.bitmap->Height();
  return 1;
}

// Locks are taken in the order tagLock, then streamLock. The inner block gives streamLock back
// before PublishTags, so decoding a large cover does not hold up the stream.
int DEv3u::ReadTagsOfStream(int kind, bool wide, StreamTags* texts, FullTags* full,
                            int pictureFlags) {
  SetErrorCode(kErrNone);
  if (!texts && !full) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::lock_guard<std::mutex> tags(tagLock);
  // Made at the first read and then reused; the nothrow form turns a failed allocation into an
  // error code.
  if (!tagResults) tagResults.reset(new (std::nothrow) TagResults);
  if (!tagResults) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  int found = 0;
  {
    std::lock_guard<CriticalSection> stream(streamLock);
    // Tested ahead of the mapping checks so that a live input gets its own error.
    if (streamOpen.load() && decoderFormat == kFormatWaveIn) {  // a live input has no tags
      ClearRecords(texts, full);
      SetErrorCode(kErrUnsupportedWaveIn);
      return 0;
    }
    // An empty file is mapped with size 0 and no data, so it has to stop here, before its pointer
    // is used.
    if (!streamOpen.load() || !inputFile.IsOpen() || inputFile.Size() == 0) {
      ClearRecords(texts, full);
      SetErrorCode(kErrStreamClosed);
      return 0;
    }
    // The decoder is kept between calls and rebuilt only when the stream's format changes. One
    // that fails Setup is dropped, so the next call tries again.
    if (!tagDecoder || tagDecoderFormat != decoderFormat) {
      tagDecoder = CreateDecoder(decoderFormat);
      tagDecoderFormat = decoderFormat;
      int p[4];
      for (int i = 0; i < 4; ++i) p[i] = DecoderParam(decoderFormat, i);
      if (tagDecoder && !tagDecoder->Setup(p[0], p[1], p[2], p[3])) tagDecoder.reset();
    }
    if (!tagDecoder) {
      ClearRecords(texts, full);
      SetErrorCode(kErrDecoderCreation);
      return 0;
    }
    BlockQueue view(false);
    if (!view.Append(inputFile.Data(), inputFile.Size()) ||
        !tagDecoder->AttachSource(&view, 0, 1, 0)) {
      ClearRecords(texts, full);
      SetDecoderError(tagDecoder.get());
      return 0;
    }
    // tagDecoder outlives this call but view ends with the block, so the two are parted here.
    tagDecoder->DetachSource();
    // Asking for the decoded image alone also fetches the bytes, because the decode starts from
    // them.
    bool wantPicture = full && (pictureFlags & (kPictureBytes | kPictureDecode));
    found = ReadFileTagSet(inputFile.Data(), inputFile.Size(), decoderFormat, KindFromCode(kind),
                           &tagResults->tags, wantPicture ? &tagResults->picture : nullptr, true);
    // Empties what an earlier call left, which also ends the life of the picture pointers given
    // out then.
    if (!wantPicture) tagResults->picture = TagPicture{};
  }
  // An earlier record's bitmap dies here, even when this read found no tag.
  tagResults->bitmap.reset();
  return PublishTags(found, wide, texts, full, pictureFlags);
}

// The file is identified and mapped before tagLock is taken, so a slow disk does not block other
// tag reads in that phase. streamLock is not needed, as the open stream is not used.
int DEv3u::ReadTagsOfFile(const char16_t* fileName, int format, int kind, bool wide,
                          StreamTags* texts, FullTags* full, int pictureFlags) {
  SetErrorCode(kErrNone);
  if (!fileName || (!texts && !full)) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  // An explicit format skips detection and goes to the tag reader as given.
  if (format == kFormatAuto || format == kFormatAutoZero) {
    format = IdentifyFormatWide(fileName);
    if (!format) {
      ClearRecords(texts, full);
      return 0;  // its error is set
    }
  }
  std::string path;
  MappedFile file;
  // A name that cannot be converted and a file that MappedFile refuses, such as a FIFO, give the
  // same error.
  if (!ToNarrow(fileName, &path) || !file.Open(path)) {
    ClearRecords(texts, full);
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  std::lock_guard<std::mutex> tags(tagLock);
  if (!tagResults) tagResults.reset(new (std::nothrow) TagResults);
  if (!tagResults) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  bool wantPicture = full && (pictureFlags & (kPictureBytes | kPictureDecode));
  // An empty file opens without data, so the read is skipped and the call ends with kErrNoId3Tag,
  // unlike the stream call, which reports kErrStreamClosed.
  int found = file.Size() > 0 &&
              ReadFileTagSet(file.Data(), file.Size(), format, KindFromCode(kind),
                             &tagResults->tags, wantPicture ? &tagResults->picture : nullptr, true);
  if (!wantPicture) tagResults->picture = TagPicture{};
  tagResults->bitmap.reset();
  // A file cut short while it was read gave zeros; its tag is not to be trusted.
  if (file.Damaged()) {
    ClearRecords(texts, full);
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  return PublishTags(found, wide, texts, full, pictureFlags);
}

int DEv3u::ReadStreamTags(int kind, StreamTags* record) {
  return ReadTagsOfStream(kind, false, record, nullptr, 0);
}
int DEv3u::ReadStreamTagsWide(int kind, StreamTags* record) {
  return ReadTagsOfStream(kind, true, record, nullptr, 0);
}
// The full calls offer no choice of kind and use kTagBest; with pictureFlags 0 they give texts and
// gains only.
int DEv3u::ReadStreamTagsFull(FullTags* record, int pictureFlags) {
  if (!record) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return ReadTagsOfStream(kTagBest, false, nullptr, record, pictureFlags);
}
int DEv3u::ReadStreamTagsFullWide(FullTags* record, int pictureFlags) {
  if (!record) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return ReadTagsOfStream(kTagBest, true, nullptr, record, pictureFlags);
}

// The name's width and the text's width are separate: the name is widened to share one reader,
// while false still selects the narrow text slots.
int DEv3u::ReadFileTags(const char* fileName, int format, int kind, StreamTags* record) {
  std::u16string wide;
  if (!WidenName(fileName, &wide)) return 0;
  return ReadTagsOfFile(wide.c_str(), format, kind, false, record, nullptr, 0);
}
int DEv3u::ReadFileTagsWide(const char16_t* fileName, int format, int kind, StreamTags* record) {
  return ReadTagsOfFile(fileName, format, kind, true, record, nullptr, 0);
}
int DEv3u::ReadFileTagsFull(const char* fileName, int format, FullTags* record,
                            int pictureFlags) {
  std::u16string wide;
  if (!record) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!WidenName(fileName, &wide)) return 0;
  return ReadTagsOfFile(wide.c_str(), format, kTagBest, false, nullptr, record, pictureFlags);
}
int DEv3u::ReadFileTagsFullWide(const char16_t* fileName, int format, FullTags* record,
                                int pictureFlags) {
  if (!record) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  return ReadTagsOfFile(fileName, format, kTagBest, true, nullptr, record, pictureFlags);
}

// The bitmap must be the one from a FullTags record, as the cast cannot check it. No tagLock is
// taken, so no tag read on this object may run until painting ends.
int DEv3u::PaintPictureOnDC(RasterDC* dc, int x, int y, int width, int height,
                            const void* bitmap) {
  SetErrorCode(kErrNone);
  if (!dc || !bitmap || width < 0 || height < 0) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  // Stretched only when both are given, at its size otherwise.
  if (width == 0 || height == 0) width = height = 0;
  // A size of 200 by 0 arrives here as 0 by 0 and is painted at the image's own size.
  PaintImage(dc, x, y, width, height, *static_cast<const RasterImage*>(bitmap));
  return 1;
}

int DEv3u::PaintPicture(RasterWindow* window, int x, int y, int width, int height,
                        const void* bitmap) {
  SetErrorCode(kErrNone);
  if (!window || !bitmap) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  RasterDC* dc = window->GetDC();
  if (!dc) {
    SetErrorCode(kErrUnknown);
    return 0;
  }
  // The result is held back so that the DC is released on failure too, for example when a negative
  // width is refused.
  int ok = PaintPictureOnDC(dc, x, y, width, height, bitmap);
  window->ReleaseDC(dc);
  return ok;
}

}  // namespace lyra
