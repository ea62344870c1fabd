// Names that are not regular files (FIFO, device, folder, socket), headers that claim
// absurd sizes, and files at the size limits: through the engine and lyrabox-cli, each
// must return at once with the engine's text. A FIFO that blocked an open would hang the
// case; the watchdog and `timeout` turn that into a failure.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/wave_headers.h"
#include "engine/StreamOpen.h"
#include "common/temp_dir_test.h"
#include "engine/cli_support.h"
#include "engine/engine_test_util.h"
#include "reliability/watchdog.h"

using namespace lyra;
using namespace lyra::test;

namespace {

namespace fs = std::filesystem;

// Runs lyrabox-cli with args (already quoted); stderr is returned in err. A hang ends
// after 20 s with `timeout`'s status 124.
int RunCli(const std::string& dir, const std::string& args, std::string* err,
           const std::string& prefix = "") {
  const std::string errFile = dir + "/cli.err";
  const int rc = RunCommand(prefix + "timeout 20 " + Cli() + " " + args + " > /dev/null 2> '" +
                            errFile + "'");
  *err = ReadText(errFile);
  return rc;
}

class HostileFiles : public TempDirTest {
 protected:
  Watchdog watchdog;
};

// Every kind of name that is not a regular file, with and without an extension the
// engine knows (with one, the content is never probed; without, it is).
std::vector<std::string> MakeSpecialNames(const std::string& dir, int* socketFd) {
  std::vector<std::string> names;
  for (const char* n : {"fifo.wav", "fifo.mp3", "fifo"}) {
    const std::string p = dir + "/" + n;
    if (mkfifo(p.c_str(), 0600) == 0) names.push_back(p);
  }
  for (const char* n : {"zero.ogg", "zero"}) {  // a character device behind a link
    const std::string p = dir + "/" + n;
    if (symlink("/dev/zero", p.c_str()) == 0) names.push_back(p);
  }
  for (const char* n : {"folder.flac", "folder"}) {
    const std::string p = dir + "/" + n;
    if (mkdir(p.c_str(), 0700) == 0) names.push_back(p);
  }
  *socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = dir + "/socket.aac";
  if (*socketFd >= 0 && sock.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    if (bind(*socketFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) names.push_back(sock);
  }
  return names;
}

TEST_F(HostileFiles, SpecialFilesAreRefusedAtOnceByEngineAndCli) {
  int socketFd = -1;
  const std::vector<std::string> names = MakeSpecialNames(dir, &socketFd);
  ASSERT_EQ(names.size(), 8u);
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    watchdog.Arm("engine open of " + name, std::chrono::seconds(10 * SlowFactor()));
    if (fs::path(name).extension().empty()) {
      EXPECT_EQ(engine->IdentifyFormat(name.c_str()), 0);
      EXPECT_STREQ(engine->LastErrorText(), "File open error.");
    }
    EXPECT_EQ(engine->LoadFile(name.c_str(), kFormatAuto), 0);
    EXPECT_STREQ(engine->LastErrorText(), "File open error.");
    MappedFile file;
    EXPECT_FALSE(file.Open(name));
    watchdog.Disarm();

    for (const char* command : {"info", "decode"}) {
      std::string err;
      const std::string out = std::string(command) == "decode" ? " -o '" + dir + "/out.wav'" : "";
      EXPECT_EQ(RunCli(dir, std::string(command) + " '" + name + "'" + out, &err), 1) << command;
      EXPECT_EQ(err, "File open error.\n") << command;
    }
  }
  if (socketFd >= 0) close(socketFd);
}

// Headers the engine refuses: a 176 KB WAVE claiming 4,294,967,295 Hz (refused with the
// engine's allocation cap instead of claiming a gigabyte; the address space is bounded
// below what decode used to take, outside the sanitizer trees, whose shadow needs more)
// and one claiming 0 Hz. Every command says what the engine says, and writes nothing.
TEST_F(HostileFiles, RefusedHeadersGiveTheEngineTextEverywhere) {
  struct Case {
    uint32_t rate;
    const char* text;  // null: whatever the engine says
  } cases[] = {{0xFFFFFFFFu, "Memory allocation fail."}, {0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir + "/rate" + std::to_string(c.rate) + ".wav";
    std::vector<uint8_t> bytes = PcmWaveHeader(c.rate, 176400);
    bytes.resize(bytes.size() + 176400, 0x11);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    EnginePtr engine = MakeEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->LoadFile(path.c_str(), kFormatAuto), 0);
    const std::string said = engine->LastErrorText();
    if (c.text) {
      EXPECT_EQ(said, c.text);
    }

    const std::string bound = SlowFactor() == 1 ? "ulimit -v 700000; " : "";
    const std::string q = "'" + path + "'";
    for (const std::string& args : {"info " + q, "decode " + q + " -o '" + dir + "/out.wav'",
                                    "spectrum " + q + " --at 2 -o '" + dir + "/out.png'"}) {
      std::string err;
      EXPECT_EQ(RunCli(dir, args, &err, bound), 1) << args;
      EXPECT_EQ(err, said + "\n") << args;
    }
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    EXPECT_FALSE(fs::exists(dir + "/out.png"));
  }
}

// A time far past the end (more samples than 32 bits hold) is silence, not an
// overflowing conversion (the sanitizer tree checks the float casts).
TEST_F(HostileFiles, SpectrumFarPastTheEndPaintsSilence) {
  const std::string path = dir + "/short.wav";
  std::vector<uint8_t> bytes = PcmWaveHeader(44100, 44100 * 4);
  bytes.resize(bytes.size() + 44100 * 4, 0x20);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  for (const char* at : {"1e7", "1e6", "0.5"}) {
    for (const char* type : {"2", "6"}) {
      std::string err;
      const std::string png = dir + "/at.png";
      fs::remove(png);
      EXPECT_EQ(RunCli(dir, "spectrum '" + path + "' --at " + at + " --type " + type + " -o '" + png + "'",
                       &err),
                0)
          << at << " " << err;
      EXPECT_TRUE(fs::exists(png)) << at;
    }
  }
}

// One byte over 4 GiB - 1 is refused as a file that cannot be opened, with the same
// text from the engine and from each command.
TEST_F(HostileFiles, OverTheSizeLimitIsAFileOpenErrorEverywhere) {
  const std::string path = dir + "/big.mp3";
  std::vector<uint8_t> head(4, 0);
  head[0] = 0xFF;
  head[1] = 0xFB;
  head[2] = 0x90;
  ASSERT_TRUE(MakeSparse(path, head, uint64_t{1} << 32));
  EnginePtr engine = MakeEngine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->LoadFile(path.c_str(), kFormatAuto), 0);
  EXPECT_STREQ(engine->LastErrorText(), "File open error.");
  const std::string q = "'" + path + "'";
  for (const std::string& args : {"info " + q, "decode " + q + " -o '" + dir + "/out.wav'"}) {
    std::string err;
    EXPECT_EQ(RunCli(dir, args, &err), 1) << args;
    EXPECT_EQ(err, "File open error.\n") << args;
  }

  // One byte less is the largest file there is: mapped and queued whole.
  ASSERT_EQ(::truncate(path.c_str(), 0xFFFFFFFFll), 0);
  MappedFile file;
  BlockQueue queue(false);
  ASSERT_TRUE(MapIntoQueue(path, file, queue));
  EXPECT_EQ(file.Size(), 0xFFFFFFFFu);
  const uint8_t* at = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(queue.PeekFront(&at, &size));
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_EQ(at[0], 0xFF);
  EXPECT_EQ(at[0xFFFFFFFEu], 0);  // the last byte, in the hole
  queue.SetMode(0);
}

}  // namespace
