// Writes two MP3s whose ID3v2 tag holds a compressed TIT2 that inflates to 1 GiB of zeros
// while claiming 64 bytes, then a TPE1, then the audio of the MP3 given (for the player's
// tests: the item must still play, and show its artist):
//   DIR/bomb23.mp3: a v2.3 frame (flag 0x0080, the inflated size before the data),
//                   artist "Bomb Artist 3";
//   DIR/bomb24.mp3: a v2.4 frame (compression and data-length indicator, 0x0009),
//                   artist "Bomb Artist 4".
// Usage: make_tag_bomb AUDIO.mp3 DIR
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fixtures.h"
#include "tags/id3_build.h"

int main(int argc, char** argv) {
  using namespace lyra::test;
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_tag_bomb AUDIO.mp3 DIR\n");
    return 2;
  }
  const Bytes audio = ReadFileBytes(argv[1]);
  if (audio.empty()) {
    std::fprintf(stderr, "make_tag_bomb: cannot read %s\n", argv[1]);
    return 1;
  }
  const Bytes zeros = DeflateZeros(size_t{1} << 30);  // the slow part: made once
  for (int major : {3, 4}) {
    Bytes title;
    if (major == 3) {
      title = Compressed23("TIT2", zeros, 64);
    } else {
      Bytes body;
      PutSyncSafe(&body, 64);  // the data-length indicator: a lie
      body.insert(body.end(), zeros.begin(), zeros.end());
      title = Frame(4, "TIT2", body, 0x0009);
    }
    const std::string artist = "Bomb Artist " + std::to_string(major);
    Bytes file = Tag(major, {title, Frame(major, "TPE1", Text(0, artist))});
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string out = std::string(argv[2]) + "/bomb2" + std::to_string(major) + ".mp3";
    if (!WriteFileBytes(out, file)) {
      std::fprintf(stderr, "make_tag_bomb: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
