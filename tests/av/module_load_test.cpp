// The on-demand module is mapped only by a process that opens or encodes one of its
// formats; without it those formats fail with their texts and everything else works.
// Each case runs in a child process, so that what one case loads does not count for
// another (the test process itself never opens a module format).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/fixtures.h"
#include "engine/extras_support.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}
bool ModuleMapped() { return Mapped("liblyra_av.so"); }

// The child's exit status: 0 when body held, 1 when it did not, 2 when the module was
// mapped before body ran.
int InChild(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(ModuleMapped() ? 2 : body() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PlayFile(DEv3u* e, ManualWaveOutControl* c, const std::string& path) {
  return e->LoadFile(path.c_str(), kFormatAuto) == 1 && PlayOut(e, c);
}

TEST(ModuleLoad, PlayingMp3AndFlacNeverMapsIt) {
  EXPECT_EQ(0, InChild([] {
    std::shared_ptr<ManualWaveOutControl> c;
    EnginePtr e = MakeManualEngine(&c);
    const bool played = PlayFile(e.get(), c.get(), FixturePath("ext_b.mp3")) &&
                        PlayFile(e.get(), c.get(), FixturePath("ext_b.flac")) &&
                        PlayFile(e.get(), c.get(), FixturePath("ext_b.ogg")) &&
                        PlayFile(e.get(), c.get(), FixturePath("ext_b.wav"));
    // Nothing of the heavy libraries either.
    return played && !c->Submitted().empty() && !ModuleMapped() && !Mapped("libavcodec") && !Mapped("libavformat");
  }));
}

TEST(ModuleLoad, OpeningAnM4aMapsIt) {
  EXPECT_EQ(0, InChild([] {
    EnginePtr e = MakeEngine();
    return e->IdentifyFormat(FixturePath("av_aac.m4a").c_str()) == kFormatMp4 && !ModuleMapped() &&
           e->LoadFile(FixturePath("av_aac.m4a").c_str(), kFormatAuto) == 1 && ModuleMapped();
  }));
}

TEST(ModuleLoad, ConvertingToAacMapsIt) {
  const std::string dir = MakeTempDir();
  const std::string out = dir + "/x.aac";
  EXPECT_EQ(0, InChild([&] {
    std::shared_ptr<ManualWaveOutControl> c;
    EnginePtr e = MakeManualEngine(&c);
    return e->LoadFile(FixturePath("ext_b.wav").c_str(), kFormatAuto) == 1 && !ModuleMapped() &&
           e->SetOutputFile(out.c_str(), kEncoderAac, 0) == 1 && ModuleMapped() && PlayOut(e.get(), c.get());
  }));
  EXPECT_GT(fs::file_size(out), 1000u);
  fs::remove_all(dir);
}

// The command-line tool run from a copy in a folder with no module beside it.
struct CliRun {
  int status;
  std::string output;
};
CliRun RunCli(const std::string& cli, const std::string& args) {
  CliRun r{-1, {}};
  FILE* p = popen((cli + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(ModuleLoad, WithoutItItsFormatsFailWithTheirTextsAndTheRestWorks) {
  const std::string dir = MakeTempDir();
  fs::create_directories(dir + "/bin");
  const std::string cli = dir + "/bin/lyrabox-cli";
  fs::copy_file(BinPath("lyrabox-cli"), cli);
  for (const char* file : {"av_aac.m4a", "av_alac.m4a", "av_src.wv", "av_src.aiff"}) {
    const CliRun r = RunCli(cli, "info " + FixturePath(file));
    EXPECT_NE(0, r.status) << file;
    EXPECT_EQ("Unknown file format.\n", r.output) << file;
  }
  const CliRun aac = RunCli(cli, "convert " + FixturePath("ext_b.wav") + " -o " + dir + "/x.aac");
  EXPECT_NE(0, aac.status);
  EXPECT_EQ("Encoder creation fail.\n", aac.output);
  EXPECT_FALSE(fs::exists(dir + "/x.aac"));
  for (const char* file : {"ext_b.mp3", "ext_b.flac", "ext_b.ogg", "ext_b.wav", "ext_b.aac", "ext_b.ac3"}) {
    EXPECT_EQ(0, RunCli(cli, "info " + FixturePath(file)).status) << file;
    EXPECT_EQ(0, RunCli(cli, "decode " + FixturePath(file) + " -o " + dir + "/d.wav").status) << file;
  }
  EXPECT_EQ(0, RunCli(cli, "convert " + FixturePath("ext_b.wav") + " -o " + dir + "/x.mp3").status);
  // The same tool beside its module plays them.
  EXPECT_EQ(0, RunCli(BinPath("lyrabox-cli"), "info " + FixturePath("av_aac.m4a")).status);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
