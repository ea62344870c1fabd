// The player on a desktop, offscreen: rows cut on the left with the path as tooltip and
// the item playing marked, Qt's dialogs in Chinese, the window coming back when the
// tray goes away, and the keys and wheel beyond the menu reaching the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTreeView>
#include <QWheelEvent>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/CommandLine.h"
#include "app/CSpectrumView.h"
#include "app/RaiseChannel.h"
#include "app/Translations.h"
#include "common/fixtures.h"
#include "tests/app/AppProbes.h"
#include "tests/app/ShownWindow.h"
#include "tests/app/QtWait.h"
#include "tests/app/StubEngine.h"

namespace lyra::test {
namespace {

// Plays for ever and records the seeks and volumes it is given.
class RecordingEngine final : public StubEngine {
 public:
  // The state is reset as a whole and then reports playing, so the item never ends and the driver
  // never moves on by itself.
  void QueryStatus(PlaybackStatus* s) override {
    *s = PlaybackStatus{};
    s->playing = 1;
  }
  int MovePosition(int format, const PlayPosition* p, int mode) override {
    // The lock is needed because the engine can be called from another thread while the test reads
    // the records.
    std::lock_guard<std::mutex> l(m);
    // Format, milliseconds and direction go into one array, so a test can compare a whole seek at
    // once.
    moves.push_back({format, static_cast<int>(p->milliseconds), mode});
    return 1;
  }
  int SetSoftwareVolume(int left, int right) override {
    std::lock_guard<std::mutex> l(m);
    volumes.push_back({left, right});
    return 1;
  }
  int PausePlayback() override {
    std::lock_guard<std::mutex> l(m);
    ++pauses;
    return 1;
  }
  void ReleaseEngine() override {}  // owned by the test

  // Guards the three records below. Tests hold it while reading, and must let go before causing
  // another engine call on their own thread.
  std::mutex m;
  std::vector<std::array<int, 3>> moves;
  std::vector<std::array<int, 2>> volumes;
  int pauses = 0;
};

// MakeRecording takes no arguments, so the engine reaches it through this variable, which must be
// set before the window is shown.
RecordingEngine* g_engine = nullptr;
// Hands out the fixture's engine on every call; the fixture keeps the ownership.
VOdor* MakeRecording() { return g_engine; }

class Desktop : public ShownWindowTest {
 protected:
  void SetUp() override {
    engine = std::make_unique<RecordingEngine>();
    g_engine = engine.get();
    Show(MakeRecording);
  }
  void TearDown() override {
    // The window and the dialog go first, because they may use the engine until they are shut
    // down.
    ShownWindowTest::TearDown();
    engine.reset();
  }
  // Sends the key straight to the widget with the focus, or to the window if there is none.
  // sendEvent returns after the key has been handled, so its effect can be checked at once, and
  // the events may live on the stack.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
  std::unique_ptr<RecordingEngine> engine;
};

TEST_F(Desktop, RowsShowTheFileNameAndThePathAsTooltipAndTheColumnFillsTheList) {
  const std::u16string path = u"/home/user/music/some long folder name/another folder/song.mp3";
  dlg->AppendItems({path});
  QTreeView* list = CMainWindowProbe::List(*window);
  // Lets the layout settle before the column is measured.
  QApplication::processEvents();
  // Cutting on the left keeps the end of the path, where the file name is.
  EXPECT_EQ(Qt::ElideLeft, list->textElideMode());
  const QModelIndex item = list->model()->index(0, 0);
  ASSERT_TRUE(item.isValid());
  EXPECT_EQ(QString::fromStdU16String(path), item.data().toString());  // the item text stays the path
  EXPECT_EQ(QString::fromStdU16String(path), item.data(Qt::ToolTipRole).toString());
  EXPECT_TRUE(list->header()->stretchLastSection());
  // One pixel of difference is allowed.
  EXPECT_GE(list->columnWidth(0), list->viewport()->width() - 1);
}

TEST_F(Desktop, TheItemBeingPlayedIsMarkedAndTheMarkMoves) {
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  dlg->SetPlayingItem(1);
  // The mark reaches the window through the event loop, so it is awaited.
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 1; }));
  auto row = [&](int r) { return CMainWindowProbe::List(*window)->model()->index(r, 0); };
  EXPECT_TRUE(row(1).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(row(1).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_FALSE(row(0).data(Qt::FontRole).value<QFont>().bold());
  dlg->SetPlayingItem(0);
  ASSERT_TRUE(WaitUntil([&] { return CMainWindowProbe::PlayingRow(*window) == 0; }));
  // The old row must lose both the bold font and the icon, or two rows would look as if they were
  // playing.
  EXPECT_FALSE(row(1).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_TRUE(row(1).data(Qt::DecorationRole).value<QIcon>().isNull());
  dlg->Clear();
  // No wait here: the clear has to take the mark away before it returns.
  EXPECT_EQ(-1, CMainWindowProbe::PlayingRow(*window));
}

TEST_F(Desktop, KeysAndWheelSeekPauseAndChangeTheVolume) {
  // Without an engine the keys would have nothing to act on, and the records would stay empty.
  ASSERT_TRUE(WaitUntil([&] { return CMainDlgProbe::HasEngine(*dlg); }));
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  // Ctrl+Up/Down are the volume wherever the focus is.
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Up, Qt::ControlModifier);
  {
    // The lock ends with this block. The wheel and the keys below call the engine again, and its
    // methods take the same mutex, which can't be locked twice by one thread.
    std::lock_guard<std::mutex> l(engine->m);
    ASSERT_EQ(2u, engine->moves.size());
    EXPECT_EQ((std::array<int, 3>{kPosMilliseconds, 5000, kMoveForward}), engine->moves[0]);
    EXPECT_EQ((std::array<int, 3>{kPosMilliseconds, 5000, kMoveBackward}), engine->moves[1]);
    ASSERT_EQ(3u, engine->volumes.size());
    // Each press is a step of 5 from a full 100, the same on both sides: down to 95, down to 90,
    // up to 95.
    EXPECT_EQ((std::array<int, 2>{95, 95}), engine->volumes[0]);
    EXPECT_EQ((std::array<int, 2>{90, 90}), engine->volumes[1]);
    EXPECT_EQ((std::array<int, 2>{95, 95}), engine->volumes[2]);
  }
  // Two notches of the wheel over the spectrum: +10 %, capped at 100.
  QPointF at(10, 10);
  // One notch is 120, so 240 is two steps of 5. From 95 that would make 105, which is cut to 100.
  QWheelEvent wheel(at, CMainWindowProbe::Spectrum(*window)->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(CMainWindowProbe::Spectrum(*window), &wheel);
  EXPECT_EQ(100, dlg->Volume());
  // The list is still empty, so this press must not reach the engine; the single pause counted at
  // the end shows that it didn't.
  Key(Qt::Key_Space);
  {
    std::lock_guard<std::mutex> l(engine->m);
    EXPECT_EQ((std::array<int, 2>{100, 100}), engine->volumes.back());
  }
  // Space pauses only with something in the list; with an item it reaches the engine.
  dlg->AppendItems({u"/m/a.mp3"});
  Key(Qt::Key_Space);
  std::lock_guard<std::mutex> l(engine->m);
  EXPECT_EQ(1, engine->pauses);
}

TEST_F(Desktop, HiddenToATrayThatGoesAwayTheWindowComesBack) {
  std::atomic<bool> tray{true};
  // Puts the test's flag in place of the real question whether there is a tray, so the tray can
  // vanish on demand.
  CMainWindowProbe::SetTrayProbe(*window, [&] { return tray.load(); });
  window->HideWindow();
  EXPECT_FALSE(window->isVisible());
  // While the tray is there the window stays in it.
  QElapsedTimer t;
  // Events run for a second and a half, so the window's own check has time to act, and must leave
  // the window hidden.
  t.start();
  while (t.elapsed() < 1500) QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  tray = false;  // the panel exits
  // The window finds out by checking from time to time, so its return is given up to four seconds.
  EXPECT_TRUE(WaitUntil([&] { return window->isVisible(); }, 4000));
}

TEST(SecondStart, HandsItsEntriesToTheRunningPlayerThroughTheLockCompanion) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  // Points the runtime folder at the temporary one, so the test does not meet the socket of a
  // player that is really running.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
  const std::vector<ListFeed::Entry> entries = {{u"/m/a b.mp3", false}, {u"/m/歌", true}};
  // Nobody listening: the second start gives up within its bound.
  EXPECT_FALSE(HandOver(EncodeHandOver(entries), 200));
  // A killed player's socket is left behind: the next player takes the name over.
  {
    const std::string path = RaiseSocketPath().toStdString();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address has a fixed array for the path, and "less than" leaves room for the terminator
    // that the copy below takes along.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket file, and closing the descriptor does not delete it: just what a
    // killed player leaves behind.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the file stays, with nobody behind it
  }
  // Declared outside the block because the listener's callback fills it and it is read after the
  // listener is gone.
  std::vector<std::vector<ListFeed::Entry>> got;
  {
    RaiseListener listener([&](std::vector<ListFeed::Entry> e) { got.push_back(std::move(e)); });
    ASSERT_TRUE(RaiseListenerProbe::Listening(listener));
    std::atomic<bool> handed{false}, raised{false};
    // HandOver waits for the other side, while the listener needs this thread's event loop. Called
    // from here, it would wait for an answer that could not come.
    std::thread second([&] {
      handed = HandOver(EncodeHandOver(entries), 5000);
      raised = HandOver(EncodeHandOver({}), 5000);
    });
    // EXPECT and not ASSERT: leaving the test early would destroy a thread not yet joined, which
    // ends the program.
    EXPECT_TRUE(WaitUntil([&] { return got.size() == 2; }));
    second.join();
    EXPECT_TRUE(handed.load());
    EXPECT_TRUE(raised.load());
  }
  ASSERT_EQ(got.size(), 2u);
  // The two messages were sent one after the other, so the one with the entries is the first.
  ASSERT_EQ(got[0].size(), 2u);
  EXPECT_EQ(got[0][0].path, u"/m/a b.mp3");
  EXPECT_FALSE(got[0][0].folder);
  EXPECT_EQ(got[0][1].path, u"/m/歌");
  // The folder mark travels along, so the running player knows that this entry is to be searched.
  EXPECT_TRUE(got[0][1].folder);
  EXPECT_TRUE(got[1].empty());  // only the window to the front
  qputenv("XDG_RUNTIME_DIR", before);
  std::filesystem::remove_all(dir);
}

TEST(Translations, QtDialogButtonsReadInChinese) {
  auto translator = InstallQtTranslations();
  ASSERT_NE(nullptr, translator);
  // Made after the translator is installed, so that its button texts are looked up through it.
  QMessageBox box(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(QStringLiteral("取消"), box.button(QMessageBox::Cancel)->text());
  // Taken out again so that later tests in this process see Qt's texts unchanged.
  QCoreApplication::removeTranslator(translator.get());
}

}  // namespace
}  // namespace lyra::test
