// Tags that claim or hold far more than any real one: a compressed frame that inflates
// to 1 GiB, a 100 MB unsynchronised frame, a small JPEG claiming 32 megapixels. Read by
// lyrabox-cli under a virtual-memory limit the unbounded reads would exceed: the
// commands end normally (no abort), the rest of the tag is shown, the picture refused.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "tags/id3_build.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

bool SanitizerTree() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Well above what the command needs (about 200 MB of address space, its libraries
// included), well below what inflating the bomb or copying the big frame would take.
constexpr int kLimitKb = 450000;

std::string Text(const std::string& path) {
  const auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

int RunLimited(const std::string& dir, const std::string& args) {
  return RunCommand("bash -c 'ulimit -v " + std::to_string(kLimitKb) + "; exec \"" +
                    BinPath("lyrabox-cli") + "\" " + args + "' > '" + dir + "/out.txt' 2> '" + dir +
                    "/err.txt'");
}

TEST(TagMemory, HostileTagsAreReadWithinAMemoryLimit) {
  if (SanitizerTree()) GTEST_SKIP() << "a sanitizer's shadow memory does not fit a ulimit -v";
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const auto audio = ReadFileBytes(FixturePath("tag_none.mp3"));
  ASSERT_FALSE(audio.empty());

  // 1: 1 GiB of zeros in a compressed TIT2 that claims 64 bytes.
  {
    Bytes f = Tag(3, {Compressed23("TIT2", DeflateZeros(size_t{1} << 30), 64),
                      Frame(3, "TPE1", lyra::test::Text(0, "Bomb Artist"))});
    f.insert(f.end(), audio.begin(), audio.end());
    ASSERT_TRUE(WriteFileBytes(dir + "/bomb.mp3", f));
  }
  // 2: a 100 MB unsynchronised TIT2 (sparse: zeros on disk cost nothing), then TPE1.
  {
    const uint32_t big = 100u << 20;
    Bytes head = {'I', 'D', '3', 4, 0, 0};
    const Bytes artist = Frame(4, "TPE1", lyra::test::Text(0, "Big Artist"));
    PutSyncSafe(&head, big + 10 + static_cast<uint32_t>(artist.size()));
    Bytes frameHead = {'T', 'I', 'T', '2'};
    PutSyncSafe(&frameHead, big);
    frameHead.push_back(0);
    frameHead.push_back(0x02);
    head.insert(head.end(), frameHead.begin(), frameHead.end());
    const int fd = ::open((dir + "/big.mp3").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    off_t at = 0;
    auto put = [&](const Bytes& b) {
      ASSERT_EQ(static_cast<ssize_t>(b.size()), ::pwrite(fd, b.data(), b.size(), at));
      at += static_cast<off_t>(b.size());
    };
    put(head);
    at += big;
    put(artist);
    put(audio);
    ::close(fd);
  }
  // 3: a 40x30 JPEG whose header claims 16384 x 2048 pixels, as the front cover.
  {
    const Bytes jpg = JpegClaiming(ReadFileBytes(FixturePath("tag_cover.jpg")), 16384, 2048);
    ASSERT_FALSE(jpg.empty());
    Bytes apic = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
    apic.insert(apic.end(), jpg.begin(), jpg.end());
    Bytes f = Tag(3, {Frame(3, "APIC", apic), Frame(3, "TPE1", lyra::test::Text(0, "Cover Artist"))});
    f.insert(f.end(), audio.begin(), audio.end());
    ASSERT_TRUE(WriteFileBytes(dir + "/cover.mp3", f));
  }

  struct Case { const char* file; const char* artist; } cases[] = {
      {"bomb.mp3", "artist: Bomb Artist"}, {"big.mp3", "artist: Big Artist"},
      {"cover.mp3", "artist: Cover Artist"}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, RunLimited(dir, "info \"" + dir + "/" + c.file + "\"")) << c.file << ": " << Text(dir + "/err.txt");
    EXPECT_NE(std::string::npos, Text(dir + "/out.txt").find(c.artist)) << c.file << ": " << Text(dir + "/out.txt");
    EXPECT_EQ(std::string::npos, Text(dir + "/out.txt").find("title:")) << c.file;
  }
  EXPECT_EQ(1, RunLimited(dir, "cover \"" + dir + "/cover.mp3\" -o \"" + dir + "/c.png\""));
  EXPECT_EQ("Picture too large.\n", Text(dir + "/err.txt"));
  EXPECT_FALSE(fs::exists(dir + "/c.png"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
