// The command line: names, folders and file URIs as playlist entries, the hand-over
// message, the playable names and the desktop file's list of types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "app/CommandLine.h"
#include "app/Playlist.h"
#include "common/fixtures.h"
#include "engine/Formats.h"
#include "platform/Text.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// Each pair is a URI and the path it must give, with nullopt for a refusal. The refused ones have
// a foreign host, another scheme, an escape cut short or not in hex, an encoded NUL, or no path at
// all. The host must match in full, so localhostx is turned away although it begins like
// localhost.
TEST(FileUri, DecodesLocalFileUrisOnly) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///m/a%20b.mp3", "/m/a b.mp3"},
      {"file://localhost/m/x.mp3", "/m/x.mp3"},
      {"FILE:///m/%E6%AD%8C.flac", "/m/\xe6\xad\x8c.flac"},
      {"file:/m/short.ogg", "/m/short.ogg"},
      {"file:///m/raw%FF.mp3", "/m/raw\xff.mp3"},
      {"file:///m/q.mp3?x=1#f", "/m/q.mp3"},
      {"file://otherhost/m/x.mp3", std::nullopt},
      {"file://localhostx/m/x.mp3", std::nullopt},
      {"http://h/x.mp3", std::nullopt},
      {"file:///m/bad%2", std::nullopt},
      {"file:///m/bad%zz", std::nullopt},
      {"file:///m/nul%00.mp3", std::nullopt},
      {"file://", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUriToPath(c.uri), c.path) << c.uri;

  // And back: every byte a name can hold survives.
  for (std::string path : {"/m/a b.mp3", "/m/\xe6\xad\x8c #1%.flac", "/m/raw\xff.mp3", "/m/x?y.ogg"}) {
    // The names hold a space, a '#', a '%', a '?', UTF-8 and a lone 0xff byte, each of which would
    // be lost or misread if it stood in the URI unescaped.
    const std::string uri = PathToFileUri(path);
    // The '%' can't be searched for here, because every escape contains one. The round trip below
    // covers it: a '%' left bare in "#1%.flac" would not decode back to the same name.
    EXPECT_EQ(uri.find_first_of(" #?\xff\xe6"), std::string::npos) << uri;
    EXPECT_EQ(FileUriToPath(uri), path) << uri;
  }
  // The slashes stay as separators, and 歌 becomes its three UTF-8 bytes E6 AD 8C, one escape each.
  EXPECT_EQ(PathToFileUri("/m/a b/歌.mp3"), "file:///m/a%20b/%E6%AD%8C.mp3");
}

TEST(StartArguments, NamesFoldersAndUrisBecomeEntriesInOrder) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir + "/my music");
  std::ofstream(dir + "/my music/a.flac") << "x";
  std::ofstream(dir + "/b.mp3") << "x";
  std::ofstream(dir + "/locked.mp3") << "x";
  // Mode 0 takes the read permission away, so an ordinary user's run must skip this file although
  // it exists.
  chmod((dir + "/locked.mp3").c_str(), 0);
  const bool root = access((dir + "/locked.mp3").c_str(), R_OK) == 0;  // root reads it anyway

  std::vector<std::string> skipped;
  // Plain names are resolved against dir, the second argument. "./my music/" must lose its dot and
  // its final slash, and the last name leaves dir and comes back, so it has to end up as the same
  // path as the first.
  const auto entries = ResolveStartArguments(
      {"b.mp3", "./my music/", "file://" + dir + "/my%20music/a.flac", "missing.mp3",
       "http://host/x.mp3", "locked.mp3", "../" + fs::path(dir).filename().string() + "/b.mp3"},
      dir, skipped);
  std::vector<ListFeed::Entry> want = {{Utf8ToUtf16(dir + "/b.mp3"), false},
                                       {Utf8ToUtf16(dir + "/my music"), true},
                                       {Utf8ToUtf16(dir + "/my music/a.flac"), false}};
  // The locked file is expected at its own place in the argument order, before the repeated b.mp3,
  // so it is pushed between the two.
  if (root) want.push_back({Utf8ToUtf16(dir + "/locked.mp3"), false});
  want.push_back({Utf8ToUtf16(dir + "/b.mp3"), false});  // duplicates are the list's to drop
  // A differing count ends the test here, before the loop could index past the shorter list.
  ASSERT_EQ(entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(entries[i].path, want[i].path) << i;
    EXPECT_EQ(entries[i].folder, want[i].folder) << i;
  }
  // One line for each name left out, naming it.
  ASSERT_EQ(skipped.size(), root ? 2u : 3u);
  // The skipped lines follow the argument order: missing.mp3, then the http address, then
  // locked.mp3 when it can't be read.
  EXPECT_NE(skipped[0].find("missing.mp3"), std::string::npos) << skipped[0];
  EXPECT_NE(skipped[1].find("http://host/x.mp3"), std::string::npos) << skipped[1];
  if (!root) {
    EXPECT_NE(skipped[2].find("locked.mp3"), std::string::npos) << skipped[2];
  }
  fs::remove_all(dir);
}

TEST(StartArguments, ASwitchCountsOnlyWhenTheLastArgumentIsNoName) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // The file exists under a name that is also a switch, and its full path starts with '/', just as
  // "/RegServer" does.
  const std::string named = dir + "/-Embedding";
  std::ofstream(named) << "x";
  // Fills the arguments directly, so StartSwitchOf is tested without ParseCommandLine.
  auto of = [](std::vector<std::string> args) {
    CommandLine line;
    line.arguments = std::move(args);
    return StartSwitchOf(line);
  };
  EXPECT_EQ(of({"/RegServer"}), StartSwitch::RegServer);
  // Case does not matter, and a name in front of the switch does not hide it, since the last
  // argument decides.
  EXPECT_EQ(of({"a.mp3", "-embedding"}), StartSwitch::Embedding);
  EXPECT_EQ(of({named}), StartSwitch::None);  // a file of that name is a file
  // With no arguments there is no last one to look at, and the answer must still be None.
  EXPECT_EQ(of({}), StartSwitch::None);

  // argv needs writable char pointers, which string literals do not convert to, hence the arrays.
  char a0[] = "lyrabox", a1[] = "--no-box", a2[] = "x.mp3";
  char* argv[] = {a0, a1, a2};
  const CommandLine line = ParseCommandLine(3, argv);
  EXPECT_TRUE(line.noBox);
  // Both the program name and --no-box are taken out, leaving just what is to be opened.
  EXPECT_EQ(line.arguments, std::vector<std::string>{"x.mp3"});
  fs::remove_all(dir);
}

TEST(HandOver, MessageRoundTripsAndABrokenOneIsRefused) {
  // The third name holds an invalid byte and a line break, so neither may be changed on the way or
  // taken for part of the message's framing.
  const std::vector<ListFeed::Entry> entries = {{u"/m/a b.mp3", false}, {u"/m/歌", true},
                                                {Utf8ToUtf16("/m/raw\xff\n.ogg"), false}};
  const std::string message = EncodeHandOver(entries);
  const auto back = DecodeHandOver(message);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*back)[i].path, entries[i].path);
    EXPECT_EQ((*back)[i].folder, entries[i].folder);
  }
  // An empty list is a valid message of its own: the result holds a value, an empty vector, where
  // a refusal holds none.
  const auto raise = DecodeHandOver(EncodeHandOver({}));
  ASSERT_TRUE(raise);
  EXPECT_TRUE(raise->empty());
  // Cut anywhere before its end, or anything else: not taken.
  for (size_t cut = 0; cut < message.size(); ++cut)
    EXPECT_FALSE(DecodeHandOver(std::string_view(message).substr(0, cut))) << cut;
  // One byte after a complete message spoils it, so the end has to be exact.
  EXPECT_FALSE(DecodeHandOver(message + "x"));
  EXPECT_FALSE(DecodeHandOver("raise\n"));
  // The length is given because there is a NUL inside the text; built from the pointer alone, the
  // string would stop after "relative".
  EXPECT_FALSE(DecodeHandOver(std::string("lyrabox-open 1\nFrelative\0E", 27)));
}

TEST(PlayableNames, EveryEngineExtensionInAnyCaseAndNothingElse) {
  struct Case {
    const char16_t* path;
    bool playable;
  } cases[] = {
      {u"/m/a.mp3", true},  {u"/m/a.MP2", true},   {u"/m/a.Mp1", true},   {u"/m/a.wav", true},
      {u"/m/a.OGG", true},  {u"/m/a.oga", true},   {u"/m/a.FLAC", true},  {u"/m/a.aac", true},
      {u"/m/a.ac3", true},  {u"/m/a.mp3.txt", false}, {u"/m/a", false},   {u"/m/x.mp3/a", false},
      {u"/m/a.mp", false},  {u"/m/.flac", true},   {u"/m/a.flacc", false}, {u"a.wav", true},
  };
  // Just the last extension of the last path part counts: a.mp3.txt and x.mp3/a fail, while .flac
  // passes with nothing before its dot.
  for (const auto& c : cases) EXPECT_EQ(IsPlayableName(c.path), c.playable) << Utf16ToUtf8(c.path);
  // The dialog's filter names each of them, in both cases.
  const std::u16string filter = PlayableFilterPatterns();
  for (const PlayableExtension& e : PlayableExtensions()) {
    const std::u16string lower = Utf8ToUtf16(std::string("*.") + e.extension);
    std::string upperExt = e.extension;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& ch : upperExt) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The space after the pattern stops a short extension from being found inside a longer one.
    // The upper-case search goes without it, so a pattern at the very end of the filter passes
    // too.
    EXPECT_NE(filter.find(lower + u" "), std::u16string::npos) << e.extension;
    EXPECT_NE(filter.find(Utf8ToUtf16("*." + upperExt)), std::u16string::npos) << e.extension;
  }
}

TEST(DesktopFile, OpensFilesAndNamesEveryTypeTheEnginePlays) {
  std::ifstream in(std::string(LYRA_SOURCE_DIR) + "/resources/lyrabox.desktop");
  ASSERT_TRUE(in);
  std::string line, exec, mime;
  while (std::getline(in, line)) {
    // rfind with position 0 tries the start of the line alone, which makes it a prefix test; 5 and
    // 9 are the lengths of the two keys.
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("MimeType=", 0) == 0) mime = line.substr(9);
  }
  // %U lets the desktop pass several files as URIs, the form that the start arguments accept.
  EXPECT_EQ(exec, "lyrabox %U");
  std::set<std::string> listed;
  std::stringstream types(mime);
  for (std::string t; std::getline(types, t, ';');)
    if (!t.empty()) listed.insert(t);
  EXPECT_FALSE(mime.empty());
  EXPECT_EQ(mime.back(), ';');
  // The check runs one way: each type of each extension must be listed, but further types in the
  // desktop file do no harm.
  for (const PlayableExtension& e : PlayableExtensions()) {
    std::stringstream own(e.mimeTypes);
    for (std::string t; std::getline(own, t, ';');) EXPECT_TRUE(listed.count(t)) << t << " of " << e.extension;
  }
}

}  // namespace
}  // namespace lyra::test
