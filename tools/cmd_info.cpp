#include <cstdio>
#include <memory>
#include <string>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

namespace {

// Tag texts are outside input: control characters (C0, DEL, and C1 as UTF-8) would
// move the cursor, ring or retitle the terminal, or split a line. They are shown as
// \xNN (C1 as \u0080..\u009F); everything else passes as it is.
std::string Printable(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    char buf[8];
    if (*p < 0x20 || *p == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", *p);
      out += buf;
    } else if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", p[1]);
      out += buf;
      ++p;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

}  // namespace

// The format the engine detects and the properties of the stream it opens.
int CmdInfo(int argc, char** argv) {
  if (!OneFileArgument(argc, "info")) return 2;
  EngineHandle engine = NewEngine();
  if (!engine) return 1;
  const int format = engine->IdentifyFormat(argv[0]);
  if (format == 0 || !engine->LoadFile(argv[0], format)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  StreamProperties p;
  engine->QueryStreamProperties(&p);
  std::printf("format: %d\n", format);
  std::printf("sample rate: %u\nchannels: %d\nbit rate: %u kbit/s\nvariable: %d\n", p.sampleRate,
              p.channelCount, p.bitrateKbps, p.variableBitrate);
  std::printf("length: %u samples\nlength ms: %u\nduration: %u:%02u:%02u.%03u\n", p.lengthSamples,
              p.lengthMilliseconds, p.hours, p.minutes, p.seconds, p.milliseconds);
  std::printf("description: %s\n", Printable(p.description ? p.description : "").c_str());
  // Tags when the file has any; their absence is no failure of info.
  FullTags tags;
  if (engine->ReadStreamTagsFull(&tags, kPictureBytes)) {
    const char* names[] = {"title", "artist", "album", "year", "comment", "genre", "track"};
    const char* values[] = {tags.texts.title, tags.texts.artist, tags.texts.album, tags.texts.year,
                            tags.texts.comment, tags.texts.genre, tags.texts.track};
    for (int i = 0; i < 7; ++i)
      if (values[i][0]) std::printf("%s: %s\n", names[i], Printable(values[i]).c_str());
    if (tags.hasTrackGain)
      std::printf("replaygain track: %.2f dB, peak %.6f\n", tags.trackGain, tags.trackPeak);
    if (tags.hasAlbumGain)
      std::printf("replaygain album: %.2f dB, peak %.6f\n", tags.albumGain, tags.albumPeak);
    if (tags.picture)
      std::printf("picture: %s, %u bytes, type %d\n", Printable(tags.pictureMime).c_str(), tags.pictureBytes,
                  tags.pictureType);
  }
  return 0;
}

}  // namespace lyra::cli
