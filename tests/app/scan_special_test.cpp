// The folder scan lists only what can be opened as a file: FIFOs, devices, sockets and
// dangling links are left out (a FIFO would only hang or fail its open later), while a
// folder whose name matches stays an item and is searched, as links to files do.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/Playlist.h"
#include "common/fixtures.h"
#include "platform/Text.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderScanSpecial, SkipsEverythingButFilesAndFolders) {
  const std::string root = MakeTempDir();
  ASSERT_FALSE(root.empty());
  std::ofstream(root + "/b.mp3") << "x";
  fs::create_directories(root + "/d.mp3");
  std::ofstream(root + "/d.mp3/in.mp3") << "x";
  ASSERT_EQ(mkfifo((root + "/fifo.mp3").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root + "/d.mp3/fifo2.mp3").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (root + "/dev.mp3").c_str()), 0);
  ASSERT_EQ(symlink((root + "/gone").c_str(), (root + "/dangling.mp3").c_str()), 0);
  ASSERT_EQ(symlink((root + "/b.mp3").c_str(), (root + "/tofile.mp3").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = root + "/socket.mp3";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  std::vector<std::u16string> found;
  ScanFolder(Utf8ToUtf16(root + "/"), u"*.mp3", [&](const std::u16string& p) { found.push_back(p); });
  const std::u16string r = Utf8ToUtf16(root) + u"/";
  const std::vector<std::u16string> want = {r + u"b.mp3", r + u"d.mp3", r + u"d.mp3/in.mp3",
                                            r + u"tofile.mp3"};
  EXPECT_EQ(found, want);
  close(sock);
  fs::remove_all(root);
}

}  // namespace
}  // namespace lyra::test
