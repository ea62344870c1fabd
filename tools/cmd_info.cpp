/*
 * Prints what the engine knows about one file: format number, stream properties, then the tags.
 * Detection comes first and its result is passed to the load, after which the properties and tags
 * are read from the open stream. A failure up to the load ends with exit code 1, while missing
 * tags merely shorten the output.
 */
#include <cstdio>
#include <memory>

#include "engine/VOdor.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

// The format the engine detects and the properties of the stream it opens.
int CmdInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: lyrabox-cli info FILE\n");
    return 2;
  }
  EngineHandle engine(CreateEngine());
  if (!engine) {
    PrintError("Memory allocation fail.");
    return 1;
  }
  const int format = engine->IdentifyFormat(argv[0]);
  // One error exit serves both steps: a format of 0 skips the load, so the text printed belongs to
  // the step that failed.
  if (format == 0 || !engine->LoadFile(argv[0], format)) {
    PrintError(engine->LastErrorText());
    return 1;
  }
  StreamProperties p;
  engine->QueryStreamProperties(&p);
  std::printf("format: %d\n", format);
  std::printf("sample rate: %u\nchannels: %d\nbit rate: %u kbit/s\nvariable: %d\n", p.sampleRate,
              p.channelCount, p.bitrateKbps, p.variableBitrate);
  // Minutes and seconds are padded to two digits and milliseconds to three, so 1 h 2 min 3 s 4 ms
  // reads 1:02:03.004.
  std::printf("length: %u samples\nlength ms: %u\nduration: %u:%02u:%02u.%03u\n", p.lengthSamples,
              p.lengthMilliseconds, p.hours, p.minutes, p.seconds, p.milliseconds);
  std::printf("description: %s\n", p.description ? p.description : "");
  // Tags when the file has any; their absence is no failure of info.
  FullTags tags;
  if (engine->ReadStreamTagsFull(&tags, kPictureBytes)) {
    // names and values run in parallel and must keep the same order and length, which the 7 below
    // repeats. Empty texts are left out.
    const char* names[] = {"title", "artist", "album", "year", "comment", "genre", "track"};
    const char* values[] = {tags.texts.title, tags.texts.artist, tags.texts.album, tags.texts.year,
                            tags.texts.comment, tags.texts.genre, tags.texts.track};
    for (int i = 0; i < 7; ++i)
      if (values[i][0]) std::printf("%s: %s\n", names[i], values[i]);
    if (tags.hasTrackGain)
      std::printf("replaygain track: %.2f dB, peak %.6f\n", tags.trackGain, tags.trackPeak);
    if (tags.hasAlbumGain)
      std::printf("replaygain album: %.2f dB, peak %.6f\n", tags.albumGain, tags.albumPeak);
    if (tags.picture)
      std::printf("picture: %s, %u bytes, type %d\n", tags.pictureMime, tags.pictureBytes,
                  tags.pictureType);
  }
  return 0;
}

}  // namespace lyra::cli
