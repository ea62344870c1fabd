// The main dialog's commands and the playlist, against a recorded view and a miniature
// engine; the playback driver runs as in the program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/Playlist.h"
#include "common/fixtures.h"
#include "common/wait.h"
#include "platform/Text.h"
#include "tests/app/DlgProbe.h"
#include "tests/app/FakeEngine.h"
#include "tests/app/FakeView.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// Factory for tests that need just the list and the view. It gives no engine, so no playback
// changes titles or the playing item behind the test.
VOdor* NoEngine() { return nullptr; }

// Fixture with one dialog on a fake view. The dialog is made by Start and not in SetUp, so a test
// can first choose the factory or change the view.
class Commands : public ::testing::Test {
 protected:
  void Start(EngineFactory factory = FakeEngine::Create) {
    dlg = std::make_unique<CMainDlg>(view, factory);
    ASSERT_TRUE(dlg->OnInitDialog());
  }
  // The dialog is shut down before the members are destroyed; dlg is null if the test never called
  // Start.
  void TearDown() override {
    if (dlg) dlg->Shutdown();
  }
  // The engine the driver made, once it has made one.
  FakeEngine* Engine() {
    // The driver makes the engine in its own time, so this asks until WithEngine has one to pass
    // in. It stays null if the wait runs out, and the cast holds just for tests started with
    // FakeEngine::Create.
    FakeEngine* e = nullptr;
    WaitFor([&] { return dlg->WithEngine([&](VOdor& v) { e = static_cast<FakeEngine*>(&v); }); });
    return e;
  }
  // Looks once, without waiting, and answers false while there is no engine. Tests that expect
  // playback to begin put it inside WaitFor.
  bool EnginePlaying() {
    bool playing = false;
    dlg->WithEngine([&](VOdor& v) { playing = static_cast<FakeEngine&>(v).Playing(); });
    return playing;
  }

  // Declared before dlg so that it is destroyed after it, as the dialog keeps using the view it
  // was given.
  FakeView view;
  std::unique_ptr<CMainDlg> dlg;
};

TEST_F(Commands, InitialisationBuildsMenuTrayTitleAndColumn) {
  Start();
  // The menu must match kWindowMenu entry for entry; the fixed positions checked below follow the
  // order of that table.
  ASSERT_EQ(view.menu.size(), std::size(kWindowMenu));
  EXPECT_EQ(view.menu.front().id, 0u);
  EXPECT_EQ(view.menu[1].id, kCmdTogglePlaylist);
  // The text offers to hide the playlist, because the list is visible at the start.
  EXPECT_EQ(std::u16string(view.menu[1].text), u"隐藏播放列表");
  EXPECT_EQ(std::u16string(view.menu[7].text), u"暂停/继续");
  EXPECT_EQ(view.menu[8].id, 0u);
  EXPECT_EQ(view.menu[9].id, kCmdAbout);
  EXPECT_EQ(std::u16string(view.menu[9].text), u"关于");
  ASSERT_EQ(view.trayMenu.size(), 1u);
  // The tray's exit entry carries the same command as Escape, so both close the program along one
  // path.
  EXPECT_EQ(view.trayMenu[0].id, kCmdCancel);
  EXPECT_EQ(std::u16string(view.trayMenu[0].text), u"退出程序");
  EXPECT_TRUE(view.trayShown);
  EXPECT_EQ(view.trayTipAdded, u"Lyrabox");
  EXPECT_EQ(view.titles.front(), u"Lyrabox");
  EXPECT_EQ(view.column, u"歌曲名称");
  EXPECT_EQ(view.columnWidth, 186);
  EXPECT_TRUE(view.acceptsDrops);
  EXPECT_NE(Engine(), nullptr);
}

TEST_F(Commands, DuplicatesRefusedWhateverTheRouteCaseDifferentKept) {
  Start(NoEngine);
  dlg->AppendItems({u"/music/a.mp3"});
  dlg->AppendItems({u"/music/a.mp3"});
  // What the fake view's file dialog will return when AddMusic opens it.
  view.openResult = std::vector<std::u16string>{u"/music/a.mp3"};
  dlg->AddMusic();
  dlg->OnDrop({u"/music/a.mp3"}, true);
  dlg->AppendItems({u"/music/A.mp3"});
  // Four attempts to add a.mp3, by append, dialog and drop, leave one row. A.mp3 stays, since
  // paths are compared with their case.
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/music/a.mp3", u"/music/A.mp3"}));
  EXPECT_EQ(view.rows, 2);
  // The index of known paths has to keep step with the list, one entry for each item.
  EXPECT_EQ(CMainDlgProbe::PathIndexSize(*dlg), 2u);
}

TEST(OpenFileResult, OneAndSeveralFilesJoined) {
  std::u16string one = BuildOpenFileResult({u"/m/x.mp3"});
  // One file is its full path and two terminators: 8 + 2 = 10 units. The length must be given, or
  // the string would end at the first NUL.
  EXPECT_EQ(one, std::u16string(u"/m/x.mp3\0\0", 10));
  EXPECT_EQ(ParseOpenFileResult(one), (std::vector<std::u16string>{u"/m/x.mp3"}));

  std::u16string many = BuildOpenFileResult({u"/m/x.mp3", u"/m/y.mp3", u"/m/a b.mp3"});
  // Several files are the folder once, then the bare names, each with a terminator, and a final
  // one: 3 + 6 + 6 + 8 + 1 = 24 units.
  EXPECT_EQ(many, std::u16string(u"/m\0x.mp3\0y.mp3\0a b.mp3\0\0", 24));
  EXPECT_EQ(ParseOpenFileResult(many),
            (std::vector<std::u16string>{u"/m/x.mp3", u"/m/y.mp3", u"/m/a b.mp3"}));

  // Files at the root: no doubled separator.
  EXPECT_EQ(ParseOpenFileResult(BuildOpenFileResult({u"/x.mp3", u"/y.mp3"})),
            (std::vector<std::u16string>{u"/x.mp3", u"/y.mp3"}));
  // Terminators with nothing before them mean no file, not one file with an empty name.
  EXPECT_TRUE(ParseOpenFileResult(std::u16string(u"\0\0", 2)).empty());
}

TEST_F(Commands, AddMusicKeepsDialogOrderAndWarnsWhenTheChoiceWouldNotFit) {
  Start(NoEngine);
  // z comes before a, so a list that sorted the chosen files would fail.
  view.openResult = std::vector<std::u16string>{u"/m/z.mp3", u"/m/a.mp3"};
  dlg->AddMusic();
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/z.mp3", u"/m/a.mp3"}));

  view.openResult.reset();  // cancelled
  dlg->AddMusic();
  EXPECT_EQ(dlg->Items().size(), 2u);

  // "/big" + 0 + names + final 0: 26001 units fit, one more does not.
  auto choice = [](size_t units) {
    // Builds a selection whose joined result is exactly the given number of units, to test both
    // sides of the limit.
    std::vector<std::u16string> paths;
    size_t used = 5 + 1;  // "/big" and its terminator, plus the final terminator
    int i = 0;
    // 101 is one full name: 96 characters of padding and number, 4 for ".mp3" and its terminator.
    // For 26001 units this gives 257 names and 25963 units used.
    while (used + 101 <= units) {
      // The running number makes each name different; equal ones would be dropped as duplicates
      // and upset the count below.
      std::u16string name = std::u16string(96 - std::to_string(i).size(), u'n') +
                            Utf8ToUtf16(std::to_string(i)) + u".mp3";
      paths.push_back(u"/big/" + name);
      used += name.size() + 1;
      ++i;
    }
    // Pad the last name so the result is exactly `units` long.
    paths.back().insert(5, std::u16string(units - used, u'p'));
    // The last name has by now taken up the rest, put in at position 5, just after "/big/": 38
    // units for 26001, 39 for 26002.
    return paths;
  };
  auto fits = choice(kOpenFileResultUnits);
  // Checks the sum above against the real builder first, so that a mistake in it is not taken for
  // a wrong limit.
  ASSERT_EQ(BuildOpenFileResult(fits).size(), static_cast<size_t>(kOpenFileResultUnits));
  view.openResult = fits;
  dlg->AddMusic();
  EXPECT_TRUE(view.warnings.empty());
  EXPECT_EQ(dlg->Items().size(), 2u + fits.size());

  // Starting from an empty list shows that the refused choice adds nothing at all, not even the
  // names that would have fitted.
  dlg->Clear();
  view.openResult = choice(kOpenFileResultUnits + 1);
  dlg->AddMusic();
  ASSERT_EQ(view.warnings.size(), 1u);
  // The view records a warning as its title and its text, joined by '|'.
  EXPECT_EQ(view.warnings[0], u"提示信息|文件选择过多!请重新选择文件");
  EXPECT_TRUE(dlg->Items().empty());
}

// Fixture with a real folder tree that holds playable files in mixed case, files to leave out,
// folders named like music, links and a name that is not UTF-8. The tests call Start themselves.
class FolderScan : public Commands {
 protected:
  void SetUp() override {
    root = MakeTempDir();
    ASSERT_FALSE(root.empty());
    auto touch = [&](const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; };
    // The folders come first, because opening a file for writing does not create the folders above
    // it.
    fs::create_directories(root + "/a/z");
    fs::create_directories(root + "/d.mp3");
    touch("b.mp3");
    touch("c.mp3");
    touch("Song.MP3");
    touch("song.mp3.wav");
    touch("a/x.MP3");
    touch("a/notes.txt");
    touch("a/t.Flac");
    touch("a/u.ogg.txt");
    touch("e.aac");
    touch("f.AC3");
    touch("g.oga");
    touch("h.mp2");
    touch("i.mp1");
    touch("j.wav");
    touch("k.ogg");
    touch("noext");
    touch("a/z/deep.mp3");
    touch("d.mp3/in.mp3");
    touch("歌曲.mp3");
    fs::create_directory_symlink(root, root + "/loop");       // a link loop
    // A link to a folder with a playable name: it is listed as an item, but what lies behind it
    // must not be listed a second time.
    fs::create_directory_symlink(root + "/a", root + "/link.mp3");
    std::string raw = root + "/raw\xff.mp3";  // not valid UTF-8
    std::ofstream(raw) << "x";
  }
  void TearDown() override {
    // The dialog is shut down before the tree is deleted, so no search is left running over it.
    Commands::TearDown();
    fs::remove_all(root);
  }
  // The add-folder command, until its search has added everything.
  void AddFolderAndWait() {
    dlg->AddFolder();
    // The search hands over its results as work posted to the view, which has no event loop here,
    // so the wait has to run that work itself.
    ASSERT_TRUE(WaitFor([&] {
      view.RunPosted();
      return !dlg->Adding();
    }));
    // Something may have been posted between the last run and the moment Adding turned false, so
    // the queue is emptied once more.
    view.RunPosted();
  }
  std::string root;
};

TEST_F(FolderScan, DepthFirstSortedCaseBlindAndNoLinkFollowing) {
  Start(NoEngine);
  view.folderResult = Utf8ToUtf16(root);  // without the trailing '/'
  AddFolderAndWait();
  // Items are ordered by code unit within a folder, so "Song.MP3" comes before "a". A folder's
  // content stands at the folder's own place, with d.mp3 itself just before d.mp3/in.mp3.
  std::u16string r = Utf8ToUtf16(root) + u"/";
  // Every extension the engine plays, in any case; a folder named like one is an item.
  std::vector<std::u16string> want = {
      r + u"Song.MP3",     r + u"a/t.Flac",     r + u"a/x.MP3", r + u"a/z/deep.mp3",
      r + u"b.mp3",        r + u"c.mp3",        r + u"d.mp3",   r + u"d.mp3/in.mp3",
      r + u"e.aac",        r + u"f.AC3",        r + u"g.oga",   r + u"h.mp2",
      r + u"i.mp1",        r + u"j.wav",        r + u"k.ogg",   r + u"link.mp3",
      Utf8ToUtf16(root + "/raw\xff.mp3"),     r + u"song.mp3.wav", r + u"歌曲.mp3"};
  EXPECT_EQ(dlg->Items(), want);
  EXPECT_EQ(view.rows, static_cast<int32_t>(want.size()));

  // A name that is not UTF-8 comes back to the same bytes for the engine.
  std::string narrow;
  // Item 16 is the raw\xff name. Its stray byte must survive the way to UTF-16 and back, or the
  // file could not be opened.
  ASSERT_TRUE(ToNarrowPath(want[16], narrow));
  EXPECT_EQ(narrow, root + "/raw\xff.mp3");

  // Scanning again adds nothing; a cancelled browser adds nothing.
  AddFolderAndWait();
  // An empty result stands for a browser closed without a choice.
  view.folderResult.reset();
  AddFolderAndWait();
  EXPECT_EQ(dlg->Items().size(), want.size());
}

TEST_F(FolderScan, ADroppedFolderIsSearchedAsAddFolderDoes) {
  Start(NoEngine);
  // The drop returns before the search is done, so the items are awaited as for AddFolder.
  ASSERT_TRUE(dlg->OnDrop({Utf8ToUtf16(root)}, true));
  ASSERT_TRUE(WaitFor([&] {
    view.RunPosted();
    return !dlg->Adding();
  }));
  view.RunPosted();
  const auto items = dlg->Items();
  // The same 19 items that the add-folder test lists one by one.
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(items.front(), Utf8ToUtf16(root) + u"/Song.MP3");
}

TEST_F(FolderScan, ClearDuringASearchAddsNothingMoreAndGivesTheMemoryBack) {
  Start(NoEngine);
  view.folderResult = Utf8ToUtf16(root);
  dlg->AddFolder();
  // Clear comes straight after the start, when the search may still be running or have results on
  // the way.
  dlg->Clear();
  // This wait does not run posted work, unlike the others. Results queued before the clear are
  // thus still there for the next line to run, and must be thrown away then.
  ASSERT_TRUE(WaitFor([&] { return !dlg->Adding(); }));
  view.RunPosted();
  EXPECT_TRUE(dlg->Items().empty());
  EXPECT_EQ(CMainDlgProbe::PathIndexSize(*dlg), 0u);
  EXPECT_EQ(view.rows, 0);
}

TEST(Pattern, MatchesLikeTheFileSearch) {
  struct Case {
    const char16_t* name;
    bool match;
  } cases[] = {{u"a.mp3", true},   {u"A.MP3", true},       {u".mp3", true},
               {u"a.mp3.wav", false}, {u"a.mp", false},    {u"amp3", false},
               {u"x.mp3.mp3", true}, {u"歌.Mp3", true}};
  // The star may stand for nothing, as in ".mp3", and must be able to reach past a first match: in
  // "x.mp3.mp3" it has to cover "x.mp3".
  for (const auto& c : cases) EXPECT_EQ(MatchPattern(c.name, u"*.mp3"), c.match) << Utf16ToUtf8(c.name);
  EXPECT_TRUE(MatchPattern(u"ab", u"a?"));
  // A '?' takes one character, and the pattern must use up the whole name, so the c left over is a
  // mismatch.
  EXPECT_FALSE(MatchPattern(u"abc", u"a?"));
}

TEST_F(Commands, DropAddsMatchingPathsOverTheListOnly) {
  Start(NoEngine);
  // Every playable extension and, as before, ".mp3" anywhere in the path.
  std::vector<std::u16string> drop = {u"/d/one.mp3",  u"/d/two.MP3.wav", u"/d/three.ogg",
                                      u"/d/notes.txt", u"/d/x.mp3.part", u"/d/F.FLAC",
                                      u"/d/noext",    u"/d/one.mp3"};
  // The second argument says whether the drop landed on the list; elsewhere it is turned down and
  // adds nothing.
  EXPECT_FALSE(dlg->OnDrop(drop, false));
  EXPECT_TRUE(dlg->Items().empty());
  EXPECT_TRUE(dlg->OnDrop(drop, true));
  // Eight paths in, five out: notes.txt and noext do not match and the second one.mp3 is a
  // duplicate. x.mp3.part gets in just through the ".mp3" inside it.
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/d/one.mp3", u"/d/two.MP3.wav",
                                                       u"/d/three.ogg", u"/d/x.mp3.part",
                                                       u"/d/F.FLAC"}));
  // A path too long for the drop buffer is not cut into another name.
  std::u16string longPath = u"/" + std::u16string(kPathUnits, u'x') + u".mp3";
  dlg->OnDrop({longPath}, true);
  EXPECT_EQ(dlg->Items().size(), 5u);
}

TEST_F(Commands, PauseResumeTexts) {
  Start();
  FakeEngine* engine = Engine();
  ASSERT_NE(engine, nullptr);

  // Empty list: nothing, not even the text.
  dlg->PauseResume();
  EXPECT_EQ(engine->pauses.load() + engine->resumes.load(), 0);
  EXPECT_TRUE(view.menuTexts.empty());

  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  ASSERT_TRUE(WaitFor([&] { return EnginePlaying(); }));
  // There is no further wait for the title, so it has to be set by the time the engine is playing.
  ASSERT_EQ(view.LastTitle(), u"Lyrabox -- /m/a.mp3");
  dlg->PauseResume();
  EXPECT_TRUE(engine->Paused());
  // The text names what the next use will do: "continue" after a pause, "pause" after resuming.
  EXPECT_EQ(view.MenuText(kCmdPauseResume), u"继续播放");
  dlg->PauseResume();
  EXPECT_TRUE(engine->Playing());
  EXPECT_EQ(view.MenuText(kCmdPauseResume), u"暂停播放");

  // Paused, then play next: the paused item stops, the next one plays, the text stays.
  dlg->PauseResume();
  ASSERT_TRUE(engine->Paused());
  dlg->OnSysCommand(kCmdPlayNext);
  // Both are awaited, because the title and the start of playback need not change at the same
  // moment.
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/b.mp3" && EnginePlaying(); }));
  // Just the pause command changes this text, so it still says "continue" although b.mp3 is
  // playing.
  EXPECT_EQ(view.MenuText(kCmdPauseResume), u"继续播放");
}

TEST_F(Commands, PauseBetweenItemsAsksToPause) {
  Start();
  FakeEngine* engine = Engine();
  ASSERT_NE(engine, nullptr);
  // Set before there is an item, so that no start can succeed.
  engine->startPlays = false;  // every start fails: neither playing nor paused
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->PauseResume();
  // Resuming is for a paused engine alone; in any other state the command pauses, and the menu
  // text changes with it.
  EXPECT_EQ(engine->pauses.load(), 1);
  EXPECT_EQ(engine->resumes.load(), 0);
  EXPECT_EQ(view.MenuText(kCmdPauseResume), u"继续播放");
}

TEST_F(Commands, WithoutAnEngineCommandsDoNothing) {
  Start(NoEngine);
  dlg->AppendItems({u"/m/a.mp3"});
  ASSERT_TRUE(WaitFor([&] { return !CMainDlgProbe::HasEngine(*dlg); }));
  dlg->PauseResume();
  dlg->PlayNext();
  // Row 0 exists, so it is the missing engine and not the range check that makes this do nothing.
  dlg->Activate(0);
  EXPECT_TRUE(view.menuTexts.empty());
  EXPECT_EQ(dlg->Items().size(), 1u);
}

TEST_F(Commands, TogglePlaylistMovesSpectrumAndFlipsText) {
  Start(NoEngine);
  dlg->OnSysCommand(kCmdTogglePlaylist);
  EXPECT_FALSE(view.listVisible);
  // With the list hidden the spectrum starts at 0; showing the list moves its start back to 136
  // and leaves the other values alone.
  EXPECT_EQ(view.spectrum, (ViewRect{0, 0, 443, 234}));
  EXPECT_EQ(view.MenuText(kCmdTogglePlaylist), u"显示播放列表");
  dlg->OnSysCommand(kCmdTogglePlaylist);
  EXPECT_TRUE(view.listVisible);
  EXPECT_EQ(view.spectrum, (ViewRect{136, 0, 443, 234}));
  EXPECT_EQ(view.MenuText(kCmdTogglePlaylist), u"隐藏播放列表");
}

TEST_F(Commands, PlayModeDoesNothing) {
  Start();
  FakeEngine* engine = Engine();
  dlg->AppendItems({u"/m/a.mp3"});
  ASSERT_TRUE(WaitFor([&] { return EnginePlaying(); }));
  // Counts taken beforehand, since starting the item has already set titles.
  auto titles = view.titles.size();
  auto texts = view.menuTexts.size();
  // True means the command was handled, even though it changes nothing.
  EXPECT_TRUE(dlg->OnSysCommand(kCmdPlayMode));
  EXPECT_EQ(engine->stops.load() + engine->pauses.load() + engine->resumes.load(), 0);
  EXPECT_EQ(view.menuTexts.size(), texts);
  EXPECT_EQ(view.titles.size(), titles);
  EXPECT_EQ(dlg->Items().size(), 1u);
  EXPECT_TRUE(EnginePlaying());
}

TEST_F(Commands, ClearWhilePlayingStopsAndResets) {
  Start();
  FakeEngine* engine = Engine();
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  ASSERT_TRUE(WaitFor([&] { return EnginePlaying(); }));
  // Leaves a request for row 1 that the driver may or may not have taken up when the clear comes.
  // Either way none may remain, as its row is gone.
  dlg->Activate(1);
  dlg->OnSysCommand(kCmdClear);
  // Activate stops the engine too, so the exact number depends on timing and just a lower bound is
  // checked.
  EXPECT_GE(engine->stops.load(), 1);
  EXPECT_FALSE(engine->Playing());
  EXPECT_TRUE(dlg->Items().empty());
  EXPECT_EQ(view.rows, 0);
  EXPECT_EQ(CMainDlgProbe::PathIndexSize(*dlg), 0u);
  EXPECT_EQ(CMainDlgProbe::RequestedIndex(*dlg), -1);
  EXPECT_EQ(view.LastTitle(), u"Lyrabox");
  EXPECT_EQ(view.LastTrayTip(), u"Lyrabox");
}

TEST_F(Commands, ActivateRequestsOnlyItemsInTheList) {
  Start();
  FakeEngine* engine = Engine();
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  dlg->AppendItems({u"/m/c.mp3"});
  ASSERT_TRUE(WaitFor([&] { return EnginePlaying(); }));
  // Three items have the rows 0 to 2, so -1 and 3 lie just outside either end.
  dlg->OnListDoubleClick(-1);
  dlg->OnListDoubleClick(3);
  EXPECT_EQ(engine->stops.load(), 0);
  dlg->OnListDoubleClick(2);
  // Checked without a wait: the double click itself stops the current item, and the driver then
  // starts the requested one.
  EXPECT_GE(engine->stops.load(), 1);
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/c.mp3"; }));
  // The request is used up once its item has started; otherwise it would be played again.
  EXPECT_EQ(CMainDlgProbe::RequestedIndex(*dlg), -1);
}

TEST_F(Commands, RemovedRowsLeaveTheListAndTheDriverFollows) {
  Start();
  FakeEngine* engine = Engine();
  for (auto p : {u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}) dlg->AppendItems({p});
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/a.mp3" && EnginePlaying(); }));
  dlg->Activate(2);
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/c.mp3" && EnginePlaying(); }));

  // A row above the one playing: the playing mark moves up with its item.
  dlg->RemoveRows({0});
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}));
  EXPECT_EQ(view.rows, 3);
  // c.mp3 was row 2 and is now row 1. With the old number kept, the next item would be row 3, past
  // the end of the three left.
  EXPECT_EQ(dlg->PlayingItem(), 1);
  EXPECT_TRUE(EnginePlaying());
  // When c ends, the item after it follows, not one row further.
  engine->StopPlayback();
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/d.mp3" && EnginePlaying(); }));
  EXPECT_EQ(dlg->PlayingItem(), 2);

  // The item playing (the last): the first one follows at once.
  const int stops = engine->stops.load();
  dlg->RemoveRows({2});
  EXPECT_GT(engine->stops.load(), stops);
  // Nothing follows the removed last row, so playback goes round to row 0.
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/b.mp3" && EnginePlaying(); }));
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/b.mp3", u"/m/c.mp3"}));

  // Out of range and repeated rows are ignored; a removed path can be added again, a
  // kept one still cannot.
  dlg->RemoveRows({5, -1});
  EXPECT_EQ(dlg->Items().size(), 2u);
  dlg->AppendItems({u"/m/d.mp3"});
  dlg->AppendItems({u"/m/c.mp3"});
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}));
  // Removing a row takes its path out of the index as well; that is why d.mp3 could come back
  // while c.mp3 was refused.
  EXPECT_EQ(CMainDlgProbe::PathIndexSize(*dlg), 3u);

  // Every row: as clear.
  dlg->RemoveRows({2, 0, 1, 1});
  // The rows came unsorted and with 1 twice, yet cover all three, so the list and title end as
  // after Clear.
  EXPECT_TRUE(dlg->Items().empty());
  EXPECT_EQ(view.rows, 0);
  EXPECT_EQ(view.LastTitle(), u"Lyrabox");
}

TEST_F(Commands, RemovingSeveralRowsTakesEachRangeOnce) {
  Start(NoEngine);
  for (int i = 0; i < 8; ++i) dlg->AppendItems({u"/m/" + Utf8ToUtf16(std::to_string(i)) + u".mp3"});
  // Sorted and without the repeat these are rows 1, 2, 4 and 6, which leaves 0, 3, 5 and 7.
  dlg->RemoveRows({6, 1, 2, 4, 2});
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/0.mp3", u"/m/3.mp3", u"/m/5.mp3",
                                                       u"/m/7.mp3"}));
  // Bottom up, contiguous runs in one step.
  EXPECT_EQ(view.removed, (std::vector<std::pair<int32_t, int32_t>>{{6, 1}, {4, 1}, {1, 2}}));
  EXPECT_EQ(view.rows, 4);
}

TEST_F(Commands, EntriesAddedInOrderAndTheFirstPlaysEvenWhenListedBefore) {
  Start();
  FakeEngine* engine = Engine();
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  ASSERT_TRUE(WaitFor([&] { return view.LastTitle() == u"Lyrabox -- /m/a.mp3" && EnginePlaying(); }));
  // The true asks for the first entry to be played. b.mp3 is already row 1, so it is not added
  // again but found and played there, and c.mp3 alone is appended.
  dlg->AddEntries({{u"/m/b.mp3", false}, {u"/m/c.mp3", false}}, true);
  ASSERT_TRUE(WaitFor([&] {
    view.RunPosted();
    return view.LastTitle() == u"Lyrabox -- /m/b.mp3" && EnginePlaying();
  }));
  EXPECT_EQ(dlg->Items(), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3"}));
  (void)engine;
}

TEST_F(Commands, TrayRestoresOnDoubleClickAndActivationOnly) {
  Start(NoEngine);
  dlg->OnSysCommand(kCmdMinimize);
  EXPECT_TRUE(view.hidden);
  // Neither another icon's double click nor another event on the right icon may bring the window
  // back.
  dlg->OnTrayCallback(kTrayIconId + 1, TrayEvent::DoubleClick);
  dlg->OnTrayCallback(kTrayIconId, TrayEvent::Other);
  EXPECT_TRUE(view.hidden);
  dlg->OnTrayCallback(kTrayIconId, TrayEvent::DoubleClick);
  EXPECT_FALSE(view.hidden);
  dlg->OnSysCommand(kCmdMinimize);
  dlg->OnTrayCallback(kTrayIconId, TrayEvent::Activate);
  EXPECT_FALSE(view.hidden);
  // One restore for each accepted event, so the two ignored ones did not call it either.
  EXPECT_EQ(view.restores, 2);
}

TEST_F(Commands, WithoutATrayMinimiseIsOrdinary) {
  // Set before Start, because the tray icon is added during initialisation.
  view.trayAvailable = false;
  Start(NoEngine);
  // False leaves the command to the window's normal minimising. Hiding would lose the window, with
  // no icon to bring it back.
  EXPECT_FALSE(dlg->OnSysCommand(kCmdMinimize));
  EXPECT_FALSE(view.hidden);
}

TEST_F(Commands, AboutFromMenuAndCommand) {
  Start(NoEngine);
  dlg->OnSysCommand(kCmdAbout);
  dlg->OnCommand(kCmdAbout);
  EXPECT_EQ(view.abouts, 2);
}

TEST(CloseCommands, EnterEscapeAndTrayMenuCloseAndRemoveTheTray) {
  for (uint32_t id : {kCmdOk, kCmdCancel}) {
    // A new view and dialog for each command, since a closed dialog can't be used again.
    FakeView view;
    CMainDlg dlg(view, FakeEngine::Create);
    dlg.OnInitDialog();
    // Gives the driver something to play, so the close happens with playback under way or about to
    // start.
    dlg.AppendItems({u"/m/a.mp3"});
    dlg.OnCommand(id);
    EXPECT_EQ(view.trayDeletes, 1) << id;
    EXPECT_FALSE(view.trayShown);
    EXPECT_TRUE(view.destroyed);
    EXPECT_EQ(view.quitCodes, std::vector<int>{0});
    // Nothing after the close reaches the view again.
    dlg.OnCommand(id);
    dlg.OnSysCommand(kCmdClear);
    EXPECT_EQ(view.trayDeletes, 1);
    EXPECT_EQ(view.quitCodes.size(), 1u);
    // Shutting down after the close must still work, and is where the engine is sure to be gone.
    dlg.Shutdown();
    EXPECT_FALSE(CMainDlgProbe::HasEngine(dlg));
  }
}

}  // namespace
}  // namespace lyra::test
