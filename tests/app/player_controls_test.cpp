// The player's own controls on the real window and engine, offscreen: the seek bar, time
// and volume under the spectrum, the play modes as the driver plays them, keys that
// respect the focus, the pause entry's text, steady rows, and a window that can be sized.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/GainMenu.h"
#include "app/CMainWindow.h"
#include "app/CSpectrumView.h"
#include "app/CStatusStrip.h"
#include "app/StateKeeper.h"
#include "common/fixtures.h"
#include "engine/VOdor.h"
#include "platform/Text.h"
#include "tests/app/AppProbes.h"
#include "tests/app/QtWait.h"
#include "tests/app/ShownWindow.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// The factory for tests that look only at the window, the list and the menus: it gives null, so no
// audio engine stands behind them.
VOdor* NoEngine() { return nullptr; }

std::u16string Fx(const char* name) { return Utf8ToUtf16(FixturePath(name)); }

// The real window, recording every playing mark the driver sets.
class MarkWindow : public CMainWindow {
 public:
  // The lock covers only the push and is free again before the base class is called. The mark is
  // recorded first, so a mark in the list does not mean that the row shown has changed yet; tests
  // that need the row wait on PlayingRow.
  void MarkPlaying(int32_t index) override {
    {
      std::lock_guard<std::mutex> l(m);
      marks.push_back(index);
    }
    CMainWindow::MarkPlaying(index);
  }
  // Returns a copy made under the lock, so a test can walk it while more marks come in. Two calls
  // can give lists of different lengths, but the list only grows, so an index seen once stays
  // valid.
  std::vector<int32_t> Marks() {
    std::lock_guard<std::mutex> l(m);
    return marks;
  }
  // Ending the event loop would also end every dialog a later test opens.
  void Quit(int) override { ++quits; }
  int quits = 0;
  std::mutex m;
  std::vector<int32_t> marks;
};

class Player : public ShownWindowTestOf<MarkWindow> {
 protected:
  // Called by each test itself rather than from a SetUp, because the tests differ in the engine
  // they need: the real one by default, NoEngine where nothing has to sound.
  void Start(EngineFactory factory = CreateEngine) { Show(factory, {}, true); }
  // The base class is torn down first, and the copied files are deleted only after that.
  void TearDown() override {
    ShownWindowTestOf::TearDown();
    if (!temp.empty()) fs::remove_all(temp);
  }
  // count copies of a fixture under names of their own (a path is listed once).
  std::vector<std::u16string> Copies(const char* fixture, int count) {
    // The directory is made at the first use, and TearDown tells by the empty string that there is
    // nothing to remove. A later call in the same test shares it.
    if (temp.empty()) temp = MakeTempDir();
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) {
      // The index in front makes the names differ: three copies of app_long.wav become
      // 0_app_long.wav, 1_app_long.wav and 2_app_long.wav.
      const fs::path to = fs::path(temp) / (std::to_string(i) + "_" + fixture);
      fs::copy_file(FixturePath(fixture), to, fs::copy_options::overwrite_existing);
      out.push_back(Utf8ToUtf16(to.string()));
    }
    return out;
  }
  // sendEvent delivers straight to the target, whichever widget has the focus, and returns when
  // the handlers have run. What a key changes directly can therefore be checked on the next line.
  void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
  // The two events differ in their buttons state: on the press the left button counts as held, on
  // the release it no longer does, which is how Qt reports a real click.
  void Click(QWidget* target, QPoint at) {
    const QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
  PlayerState::Status Status() { return dlg->QueryPlayer().status; }
  QString PauseText() { return window->MenuAction(kCmdPauseResume)->text(); }
  int RowHeight(int row) {
    return CMainWindowProbe::List(*window)->visualRect(CMainWindowProbe::List(*window)->model()->index(row, 0)).height();
  }

  // Also set by a test that needs a directory but no copies; whatever is named here is removed
  // with all its contents.
  std::string temp;
};

TEST(StatusTime, ElapsedAndLength) {
  struct Case {
    uint32_t position, length;
    const char* text;
  };
  // Times are cut to whole seconds, not rounded: 2500 ms gives 0:02 and 59999 ms gives 0:59. The
  // length picks the form for both parts, so 3599999 ms still reads 59:59, while 3600000 ms turns
  // a position of 5 s into 0:00:05. With length 0 the position decides alone: 3723000 ms is 3600 +
  // 120 + 3 s, so 1:02:03.
  const Case cases[] = {
      {0, 0, "0:00"},
      {2500, 300000, "0:02 / 5:00"},
      {65000, 754000, "1:05 / 12:34"},
      {59999, 3599999, "0:59 / 59:59"},
      {5000, 3600000, "0:00:05 / 1:00:00"},         // an item of an hour: h:mm:ss for both
      {3723000, 7200000, "1:02:03 / 2:00:00"},
      {3723000, 0, "1:02:03"},                       // no length known: the time alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(CStatusStrip::TimeText(c.position, c.length), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(Player, TimeAndSeekBarFollowTheItemAndAClickSeeksThere) {
  Start();
  dlg->AppendItems({Fx("app_long.wav")});
  QSlider* bar = CStatusStripProbe::SeekBar(*CMainWindowProbe::Status(*window));
  // The bar counts in milliseconds, so a maximum of 10000 is the fixture's ten seconds. A value
  // above 0 shows that playing has begun and reached the bar.
  ASSERT_TRUE(WaitUntil([&] { return bar->maximum() == 10000 && bar->value() > 0; }));
  EXPECT_TRUE(bar->isEnabled());
  const QString text = CStatusStripProbe::TimeLabel(*CMainWindowProbe::Status(*window))->text();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^0:0\\d / 0:10$")).match(text).hasMatch()) << text.toStdString();
  // The click below must be a jump forward. Had the item already played to about 6 s by itself,
  // the checks after it would prove nothing.
  ASSERT_LT(dlg->QueryPlayer().positionMs, 4000u);

  // A click at 60 % of the groove goes there (not a page step towards it).
  Click(bar, QPoint(bar->width() * 6 / 10, bar->height() / 2));
  // 60 % of 10000 ms is 6000. The range leaves room below for the handle's width and above for the
  // time played since. The position is read without waiting, so the seek must have taken effect
  // within the click.
  const uint32_t at = dlg->QueryPlayer().positionMs;
  EXPECT_GE(at, 5000u);
  EXPECT_LT(at, 7500u);
  ASSERT_TRUE(WaitUntil([&] { return CStatusStripProbe::TimeLabel(*CMainWindowProbe::Status(*window))->text().startsWith(QStringLiteral("0:0")) &&
                                     bar->value() >= 5000; }));
  // Dragging the handle seeks where it is let go.
  bar->setSliderDown(true);
  // Moving the handle while it is down is the drag; setSliderDown(false) is the release. The upper
  // bound of 4500 lies below the 5000 reached by the click, so only a seek backwards can pass.
  bar->setSliderPosition(2000);
  bar->setSliderDown(false);
  const uint32_t back = dlg->QueryPlayer().positionMs;
  EXPECT_GE(back, 1900u);
  EXPECT_LT(back, 4500u);
}

TEST_F(Player, TheStatusLineIsRefreshedWhileShownAndNotWhileHidden) {
  Start(NoEngine);
  // Counts are compared with a starting value, since refreshes may have happened while the window
  // was being shown.
  const int before = CMainWindowProbe::Refreshes(*window);
  EXPECT_TRUE(WaitUntil([&] { return CMainWindowProbe::Refreshes(*window) >= before + 3; }, 3000));
  window->HideWindow();
  // Lets events already queued run before the count is taken; a refresh left over from the shown
  // window would otherwise count as one made while hidden.
  QApplication::processEvents();
  const int hidden = CMainWindowProbe::Refreshes(*window);
  Settle(800);
  EXPECT_EQ(CMainWindowProbe::Refreshes(*window), hidden);
  window->ShowNormal();
  EXPECT_TRUE(WaitUntil([&] { return CMainWindowProbe::Refreshes(*window) > hidden; }, 3000));
}

TEST_F(Player, TheVolumeShownFollowsKeysWheelAndTheBus) {
  Start(NoEngine);
  QLabel* shown = CStatusStripProbe::VolumeLabel(*CMainWindowProbe::Status(*window));
  EXPECT_EQ(shown->text(), QStringLiteral("100%"));
  // The volume goes through 100, 95, 90, 95, 40 and 70 in this test; a key press or wheel notch is
  // worth 5. Ctrl is needed here because the list keeps the plain arrow keys for its selection.
  Key(CMainWindowProbe::List(*window), Qt::Key_Down, Qt::ControlModifier);  // everywhere
  EXPECT_EQ(dlg->Volume(), 95);
  EXPECT_EQ(shown->text(), QStringLiteral("95%"));
  Key(CMainWindowProbe::Spectrum(*window), Qt::Key_Down);  // over the spectrum without Ctrl
  EXPECT_EQ(dlg->Volume(), 90);
  EXPECT_EQ(shown->text(), QStringLiteral("90%"));
  QPointF at(10, 10);
  // An angle delta of 120 is one notch of an ordinary mouse wheel, turned away from the user, so
  // the volume rises by one step.
  QWheelEvent wheel(at, CMainWindowProbe::Spectrum(*window)->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(CMainWindowProbe::Spectrum(*window), &wheel);
  EXPECT_EQ(shown->text(), QStringLiteral("95%"));
  dlg->SetVolume(40);  // as the bus's Volume does
  ASSERT_TRUE(WaitUntil([&] { return shown->text() == QStringLiteral("40%"); }));
  // The bar must have followed to 40 before it is moved to 70: a QSlider reports a change only
  // when its value really differs.
  EXPECT_EQ(CStatusStripProbe::VolumeBar(*CMainWindowProbe::Status(*window))->value(), 40);
  // The slider sets it too.
  CStatusStripProbe::VolumeBar(*CMainWindowProbe::Status(*window))->setValue(70);
  EXPECT_EQ(dlg->Volume(), 70);
}

TEST_F(Player, WithTheListFocusedDownMovesTheSelectionAndEnterPlaysIt) {
  Start();
  for (const auto& path : Copies("app_long.wav", 3)) dlg->AppendItems({path});
  // Row 0 has to be playing before Enter is tried, so that row 1 later means a change. The
  // ten-second fixture keeps item 0 from ending and moving on by itself soon.
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 0 && Status() == PlayerState::kPlaying; }));
  QTreeView* list = CMainWindowProbe::List(*window);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0));
  Key(list, Qt::Key_Down);
  Key(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex().row(), 2);
  Key(list, Qt::Key_Up);
  EXPECT_EQ(list->currentIndex().row(), 1);
  // The arrows moved the selection from 0 to 2 and back to 1; an unchanged volume shows that none
  // of them was also taken as a volume key.
  EXPECT_EQ(dlg->Volume(), 100);
  Key(list, Qt::Key_Return);
  EXPECT_FALSE(dlg->Closed());
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 1; }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(dlg->Volume(), 100);
  // Elsewhere Enter keeps closing the program.
  Key(CMainWindowProbe::Spectrum(*window), Qt::Key_Return);
  EXPECT_TRUE(dlg->Closed());
  // MarkWindow counts the request instead of ending the event loop, so the window can still be
  // examined here.
  EXPECT_EQ(window->quits, 1);
}

TEST_F(Player, ThePauseEntrySaysWhatThePlayerDoesAfterPauseNextAndResume) {
  Start();
  for (const auto& path : Copies("app_long.wav", 2)) dlg->AppendItems({path});
  ASSERT_TRUE(WaitUntil([&] { return Status() == PlayerState::kPlaying; }));
  // The entry names what a click will do, not the present state: 暂停播放 (pause) while playing, 继续播放
  // (resume) while paused.
  ASSERT_TRUE(WaitUntil([&] { return PauseText() == QStringLiteral("暂停播放"); }));
  QAction* pause = window->MenuAction(kCmdPauseResume);
  pause->trigger();
  EXPECT_EQ(Status(), PlayerState::kPaused);
  EXPECT_EQ(PauseText(), QStringLiteral("继续播放"));
  // Next is chosen while paused, and the new item starts playing. A text that merely flipped at
  // each click would now be one step out, still offering to resume; it has to follow the player's
  // status.
  window->MenuAction(kCmdPlayNext)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 1 && Status() == PlayerState::kPlaying; }));
  ASSERT_TRUE(WaitUntil([&] { return PauseText() == QStringLiteral("暂停播放"); }));
  pause->trigger();  // it pauses, as it says
  EXPECT_EQ(Status(), PlayerState::kPaused);
  EXPECT_EQ(PauseText(), QStringLiteral("继续播放"));
  pause->trigger();
  EXPECT_EQ(Status(), PlayerState::kPlaying);
  EXPECT_EQ(PauseText(), QStringLiteral("暂停播放"));
}

TEST_F(Player, RowsKeepTheirHeightWhenTheMarkComesAndGoes) {
  Start(NoEngine);
  // With no engine the paths serve only as list entries, so the files need not exist.
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  dlg->AppendItems({u"/m/c.mp3"});
  QApplication::processEvents();
  const int plain = RowHeight(0);
  // Guards the comparisons below: a row that is not laid out has an empty rectangle, and equal
  // heights of 0 would prove nothing.
  ASSERT_GT(plain, 0);
  EXPECT_EQ(RowHeight(1), plain);
  dlg->SetPlayingItem(0);
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 0; }));
  EXPECT_EQ(RowHeight(0), plain);
  EXPECT_EQ(RowHeight(1), plain);
  // Moving the mark from row 0 to row 2 tests both directions at once: one row loses it, the other
  // gains it, and both must keep the height measured before any mark.
  dlg->SetPlayingItem(2);
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 2; }));
  EXPECT_EQ(RowHeight(0), plain);
  EXPECT_EQ(RowHeight(2), plain);
}

TEST_F(Player, TheModesSubmenuTicksTheModeChosen) {
  Start(NoEngine);
  QAction* entry = window->MenuAction(kCmdPlayMode);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), QStringLiteral("播放模式"));
  ASSERT_NE(entry->menu(), nullptr);
  QStringList texts;
  for (QAction* a : entry->menu()->actions()) texts << a->text();
  // List loop, repeat one, shuffle and play once through, the same order as the stored numbers 0
  // to 3 of PlayOrder::ModeFromNumber.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("列表循环"), QStringLiteral("单曲循环"),
                                QStringLiteral("随机播放"), QStringLiteral("顺序播放")}));
  EXPECT_TRUE(window->MenuAction(kCmdModeListLoop)->isChecked());
  window->MenuAction(kCmdModeShuffle)->trigger();
  EXPECT_EQ(dlg->CurrentPlayMode(), PlayOrder::Mode::Shuffle);
  EXPECT_TRUE(window->MenuAction(kCmdModeShuffle)->isChecked());
  EXPECT_FALSE(window->MenuAction(kCmdModeListLoop)->isChecked());
  // Set without the menu, so the tick must follow the mode itself and not the click. The old entry
  // is checked too, since only one may be ticked.
  dlg->ChoosePlayMode(PlayOrder::Mode::Once);  // as the bus does
  EXPECT_TRUE(window->MenuAction(kCmdModeOnce)->isChecked());
  EXPECT_FALSE(window->MenuAction(kCmdModeShuffle)->isChecked());
}

TEST_F(Player, RepeatOnePlaysTheSameItemAgain) {
  Start();
  dlg->ChoosePlayMode(PlayOrder::Mode::RepeatOne);
  dlg->AppendItems({Fx("app_a.wav")});
  dlg->AppendItems({Fx("app_b.wav")});
  // A mark is set at each start, even of the same item, so four marks mean that item 0 was begun
  // four times.
  ASSERT_TRUE(WaitUntil([&] { return window->Marks().size() >= 4; }));
  for (int32_t mark : window->Marks()) EXPECT_EQ(mark, 0);
  // The user's next moves on all the same, and that item repeats then.
  window->MenuAction(kCmdPlayNext)->trigger();
  // The last two marks must both be 1: the first comes from the skip, the second from the item
  // repeating. Both are read from one copy, so the indexes fit its size.
  ASSERT_TRUE(WaitUntil([&] {
    auto m = window->Marks();
    return m.size() >= 2 && m[m.size() - 1] == 1 && m[m.size() - 2] == 1;
  }));
}

TEST_F(Player, OncePlaysTheListThroughAndStops) {
  Start();
  dlg->ChoosePlayMode(PlayOrder::Mode::Once);
  dlg->AppendItems({Fx("app_a.wav")});
  dlg->AppendItems({Fx("app_b.wav")});
  dlg->AppendItems({Fx("app_c.wav")});
  // The whole list is compared: -1 is the mark for nothing playing, and a player that went round
  // would have set 0 in its place.
  ASSERT_TRUE(WaitUntil([&] { return window->Marks() == std::vector<int32_t>{0, 1, 2, -1}; }));
  EXPECT_TRUE(WaitUntil([&] { return window->windowTitle() == QStringLiteral("Lyrabox"); }));
  Settle(900);  // three polls and more: nothing starts again by itself
  EXPECT_EQ(window->Marks(), (std::vector<int32_t>{0, 1, 2, -1}));
  EXPECT_EQ(Status(), PlayerState::kStopped);
  EXPECT_EQ(PauseText(), QStringLiteral("暂停/继续"));  // neither playing nor paused
  dlg->Play();  // play (the bus, a media key) starts it over
  EXPECT_TRUE(WaitUntil([&] { return window->Marks().size() >= 5 && window->Marks()[4] == 0; }));
}

TEST_F(Player, ShufflePlaysEveryItemOnceAPassInARandomOrder) {
  Start();
  dlg->ChoosePlayMode(PlayOrder::Mode::Shuffle);
  constexpr int kItems = 5;
  for (const auto& path : Copies("app_a.wav", kItems)) dlg->AppendItems({path});
  // Ten starts make two full passes of five. The limit is raised because nine items have to be got
  // through before the tenth begins.
  ASSERT_TRUE(WaitUntil([&] { return window->Marks().size() >= 2 * kItems; }, 15000));
  const std::vector<int32_t> marks = window->Marks();
  std::vector<int32_t> all(kItems);
  for (int i = 0; i < kItems; ++i) all[static_cast<size_t>(i)] = i;
  // (That the orders differ from pass to pass and from the list's is the order's own
  // test, with a fixed seed; here the seed is the system's.)
  for (int p = 0; p < 2; ++p) {
    // Pass 0 is marks 0 to 4, pass 1 is marks 5 to 9. Sorted, each must be 0, 1, 2, 3, 4; an item
    // played twice in a pass would push another one out.
    std::vector<int32_t> pass(marks.begin() + p * kItems, marks.begin() + (p + 1) * kItems);
    std::sort(pass.begin(), pass.end());
    EXPECT_EQ(pass, all) << "pass " << p;
  }
}

TEST_F(Player, TheWindowSizesAndPaintsTheSpectrumAtItsNewSize) {
  Start();
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  // A window of fixed size has equal minimum and maximum sizes.
  EXPECT_NE(window->minimumSize(), window->maximumSize());
  CSpectrumView* spectrum = CMainWindowProbe::Spectrum(*window);
  ASSERT_TRUE(WaitUntil([&] { return CSpectrumViewProbe::FrontImage(*spectrum).size() == spectrum->size(); }));
  const QSize before = spectrum->size();
  window->resize(window->width() + 240, window->height() + 120);
  QApplication::processEvents();
  const QSize after = spectrum->size();
  const int client = window->centralWidget()->width();
  // The 240 extra pixels of width are shared with the list, so the spectrum's gain is only known
  // to be positive. The height is not shared: all 120 go to the spectrum.
  EXPECT_GT(after.width(), before.width());
  EXPECT_EQ(after.width(), client - CMainWindowProbe::List(*window)->width());
  EXPECT_EQ(after.height(), before.height() + 120);
  // The list keeps its share of the width, about 0.307: in a client area 1000 wide it may take
  // from 297 to 317.
  EXPECT_NEAR(static_cast<double>(CMainWindowProbe::List(*window)->width()) / client, 136.0 / 443.0, 0.01);
  // The driver paints the graph at the new size.
  ASSERT_TRUE(WaitUntil([&] { return CSpectrumViewProbe::FrontImage(*spectrum).size() == after; }));
  // Hiding the list gives the spectrum the whole new width, and back.
  window->MenuAction(kCmdTogglePlaylist)->trigger();
  EXPECT_EQ(CMainWindowProbe::SpectrumPane(*window)->width(), client);
  window->MenuAction(kCmdTogglePlaylist)->trigger();
  EXPECT_EQ(CMainWindowProbe::SpectrumPane(*window)->width(), client - CMainWindowProbe::List(*window)->width());
}

TEST_F(Player, SizeAndPlaceComeBackAndALostScreenCentres) {
  Start(NoEngine);
  window->setGeometry(120, 90, 900, 520);
  QApplication::processEvents();
  const WindowPlacement kept = window->Placement();
  EXPECT_EQ(kept, (WindowPlacement{120, 90, 900, 520, false}));
  CMainWindow next;
  next.RestorePlacement(kept);
  EXPECT_EQ(next.geometry(), QRect(120, 90, 900, 520));
  CMainWindow lost;
  // No screen reaches this position, so only the place may be given up: the size must still be the
  // one kept, with the window's centre on some screen.
  lost.RestorePlacement({-30000, -30000, 700, 400, false});
  EXPECT_EQ(lost.size(), QSize(700, 400));
  EXPECT_TRUE(QGuiApplication::screenAt(lost.geometry().center()) != nullptr);
  // Nothing kept: the window keeps its own first size.
  CMainWindow none;
  const QSize first = none.size();
  none.RestorePlacement({});
  EXPECT_EQ(none.size(), first);
}

TEST_F(Player, ModeSizeAndPlaceComeBackAtTheNextStart) {
  Start(NoEngine);
  temp = MakeTempDir();
  window->MenuAction(kCmdModeRepeatOne)->trigger();
  window->MenuAction(kCmdGainAlbum)->trigger();
  // Three steps down give the -300 expected after the restart, 100 a step.
  for (int i = 0; i < 3; ++i) window->MenuAction(kCmdGainPreampDown)->trigger();
  window->setGeometry(130, 70, 880, 510);
  QApplication::processEvents();
  {
    // The inner scope ends this store and keeper before a second store opens the same directory,
    // so the values below come from what was written and not from memory.
    PlayerStateStore store(temp);
    StateKeeper keeper(*dlg, *window, store);
    keeper.SaveAtQuit();
  }
  // The next start, as the program makes it.
  PlayerStateStore store(temp);
  const SavedPlayer saved = store.Load();
  CMainWindow next;
  CMainDlg nextDlg(next, NoEngine);
  next.Attach(&nextDlg);
  // The order matters to what is tested: the player's settings go in before OnInitDialog, the
  // window's size and place after it but before the window is shown.
  StateKeeper::Restore(saved, nextDlg, next);
  ASSERT_TRUE(nextDlg.OnInitDialog());
  StateKeeper::RestoreWindow(saved, next);
  next.show();
  QApplication::processEvents();
  EXPECT_EQ(next.geometry(), QRect(130, 70, 880, 510));
  EXPECT_EQ(nextDlg.CurrentPlayMode(), PlayOrder::Mode::RepeatOne);
  EXPECT_TRUE(next.MenuAction(kCmdModeRepeatOne)->isChecked());
  EXPECT_FALSE(next.MenuAction(kCmdModeListLoop)->isChecked());
  // The level matching too.
  EXPECT_EQ(CMainDlgProbe::ReplayGainMode(nextDlg), kReplayGainAlbum);
  EXPECT_EQ(CMainDlgProbe::ReplayGainPreamp(nextDlg), -300);
  EXPECT_TRUE(next.MenuAction(kCmdGainAlbum)->isChecked());
  EXPECT_FALSE(next.MenuAction(kCmdGainOff)->isChecked());
  nextDlg.Shutdown();
  // nextDlg is declared after next and so is destroyed first; detaching keeps the window from
  // holding a pointer to a dialog that is gone.
  next.Detach();
}

TEST_F(Player, TheFileDialogShowsAllItsColumns) {
  Start(NoEngine);
  bool checked = false;
  QSize size;
  // Starts at 1 so that a run in which the columns were never measured cannot pass as one without
  // overflow.
  int shown = 0, overflow = 1, waited = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->isVisible()) {
      // Waits up to 99 ticks of 20 ms, about two seconds, for the view. After that the dialog is
      // rejected with checked still false, so the test fails instead of hanging.
      if (++waited < 100) return;  // not laid out yet
    } else {
      size = dialog->size();
      QHeaderView* header = tree->header();
      overflow = 0;
      shown = 0;
      for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        ++shown;
        // A column overflows when its right edge lies past the visible width: one at 500 that is
        // 120 wide ends at 620 and does not fit in 600.
        if (header->sectionViewportPosition(i) + header->sectionSize(i) > header->viewport()->width())
          ++overflow;
      }
      checked = true;
    }
    dialog->reject();
  });
  // Started before the dialog is opened, because OpenFiles returns only once the dialog is closed;
  // the timer fires in the dialog's own event loop and rejects it, hence the empty result.
  poll.start();
  EXPECT_FALSE(window->OpenFiles().has_value());
  ASSERT_TRUE(checked);
  EXPECT_GE(shown, 4) << "name, size, type and date";
  EXPECT_EQ(overflow, 0);
  EXPECT_GT(size.width(), 600);
  // Cleared so that the folder dialog has to be measured itself; once checked is true again,
  // overflow has been counted anew.
  checked = false;
  waited = 0;
  EXPECT_FALSE(window->BrowseFolder().has_value());
  ASSERT_TRUE(checked);
  EXPECT_EQ(overflow, 0);
}

}  // namespace
}  // namespace lyra::test
