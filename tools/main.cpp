// lyrabox-cli: the engine and decoders from the command line.
#include <cstdio>
#include <cstring>

namespace lyra::cli {
// Declared by hand, with no header included for them: a definition whose parameters change without
// the same change here fails only at link time.
int CmdInfo(int argc, char** argv);
int CmdDecode(int argc, char** argv);
int CmdSpectrum(int argc, char** argv);
int CmdPlay(int argc, char** argv);
int CmdBpm(int argc, char** argv);
int CmdCover(int argc, char** argv);
int CmdConvert(int argc, char** argv);
int CmdRecord(int argc, char** argv);
int CmdLoudness(int argc, char** argv);
}  // namespace lyra::cli

namespace {

struct Command {
  const char* name;
  // Receives what follows the command name, so its argv[0] is the first argument, not the program;
  // the result becomes the exit status.
  int (*run)(int, char**);
  // Printed through %s, so a percent sign stands single here.
  const char* usage;
};

// Usage() lists the rows in this order; a new command needs a declaration above and a row here.
const Command kCommands[] = {
    {"info", lyra::cli::CmdInfo, "info FILE                 detected format and stream properties"},
    {"decode", lyra::cli::CmdDecode, "decode FILE [--from SECONDS|--from-sample N] -o OUT.wav [EFFECTS] [PLAYBACK]  every frame (from a seek) as 16-bit stereo WAVE"},
    {"play", lyra::cli::CmdPlay, "play FILE... [EFFECTS] [PLAYBACK]    plays the files on the sound device; PLAYBACK: --gapless, --range FROM TO [--loops N], --reverse, --fade FROM TO START% END%"},
    {"bpm", lyra::cli::CmdBpm, "bpm FILE                  beats per minute over the first 30 s"},
    {"cover", lyra::cli::CmdCover, "cover FILE -o OUT.png [--size WxH]  the cover picture as PNG"},
    {"convert", lyra::cli::CmdConvert, "convert FILE -o OUT.(mp3|ogg|wav|flac|oga|aac|raw) [EFFECTS]  the file encoded as it would play"},
    {"record", lyra::cli::CmdRecord, "record -o OUT.wav --seconds N [--device I] [--rate HZ]  the sound-card input into a file"},
    {"loudness", lyra::cli::CmdLoudness, "loudness FILE... [--album] [--write]  EBU R128 loudness, range, peaks and the ReplayGain to -18 LUFS (--write: into the tags)"},
    {"spectrum", lyra::cli::CmdSpectrum, "spectrum FILE --at SECONDS [--size WxH] [--type N] [--linear] [--window N] -o OUT.png"},
};

int Usage() {
  std::fprintf(stderr, "usage: lyrabox-cli COMMAND ...\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  lyrabox-cli %s\n", c.usage);
  // This text is itself the format string, so each percent sign is doubled.
  std::fprintf(stderr,
               "EFFECTS: --eq G1,G2,... (dB)  --preamp DB  --echo DELAY:LEVEL[:FEEDBACK] (ms, %%)\n"
               "         --center-cut MODE[:STRENGTH]  --tempo P  --pitch P  --rate P (%%)\n"
               "LEVEL (play, decode, convert): --replaygain off|track|album  --rg-preamp DB\n");
  // The same status CmdPlay, CmdRecord and CmdSpectrum return for bad arguments.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command argv[1] is null, which strcmp must not get.
  if (argc < 2) return Usage();
  // For "lyrabox-cli play a.mp3 b.mp3" argc is 4, and CmdPlay gets 2 with argv[0] "a.mp3"; a bare
  // "play" gives it 0.
  for (const Command& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  return Usage();
}
