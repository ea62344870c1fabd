// The tag path on hostile bytes: the container is told by its first bytes, as the
// engine detects it; the chosen picture is decoded too, and the input is also tried
// as a picture of its own.
#include <cstring>

#include "tags/PictureDecode.h"
#include "tags/TagReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int format = 1;
  if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0) format = 5;
  else if (size >= 33 && std::memcmp(data, "OggS", 4) == 0 && std::memcmp(data + 29, "FLAC", 4) == 0) format = 6;
  else if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) format = 2;
  else if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) format = 3;
  for (lyra::TagKind kind : {lyra::TagKind::kId3v1, lyra::TagKind::kBest}) {
    lyra::TagSet tags;
    lyra::TagPicture picture;
    if (lyra::ReadFileTagSet(data, size, format, kind, &tags, &picture) && !picture.bytes.empty()) {
      lyra::PictureResult r;
      lyra::DecodePicture(picture.bytes.data(), picture.bytes.size(), &r);
    }
  }
  lyra::PictureResult r;
  lyra::DecodePicture(data, size, &r);
  return 0;
}
