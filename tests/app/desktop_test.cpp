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
#include <QTreeWidget>
#include <QWheelEvent>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/CSpectrumView.h"
#include "app/RaiseChannel.h"
#include "app/Translations.h"
#include "common/fixtures.h"
#include "tests/app/StubEngine.h"

namespace lyra::test {
namespace {

// Plays for ever and records the seeks and volumes it is given.
class RecordingEngine final : public StubEngine {
 public:
  void QueryStatus(PlaybackStatus* s) override {
    *s = PlaybackStatus{};
    s->playing = 1;
  }
  int MovePosition(int format, const PlayPosition* p, int mode) override {
    std::lock_guard<std::mutex> l(m);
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

  std::mutex m;
  std::vector<std::array<int, 3>> moves;
  std::vector<std::array<int, 2>> volumes;
  int pauses = 0;
};

RecordingEngine* g_engine = nullptr;
VOdor* MakeRecording() { return g_engine; }

bool WaitUntil(const std::function<bool()>& pred, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents();
    QThread::msleep(5);
  }
  return true;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<RecordingEngine>();
    g_engine = engine.get();
    window = std::make_unique<CMainWindow>();
    dlg = std::make_unique<CMainDlg>(*window, MakeRecording);
    window->Attach(dlg.get());
    ASSERT_TRUE(dlg->OnInitDialog());
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    dlg->Shutdown();
    window->Detach();
    dlg.reset();
    window.reset();
    engine.reset();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
  std::unique_ptr<RecordingEngine> engine;
  std::unique_ptr<CMainWindow> window;
  std::unique_ptr<CMainDlg> dlg;
};

TEST_F(Desktop, RowsShowTheFileNameAndThePathAsTooltipAndTheColumnFillsTheList) {
  const std::u16string path = u"/home/user/music/some long folder name/another folder/song.mp3";
  dlg->AppendItem(path);
  QTreeWidget* list = window->List();
  QApplication::processEvents();
  EXPECT_EQ(Qt::ElideLeft, list->textElideMode());
  QTreeWidgetItem* item = list->topLevelItem(0);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(QString::fromStdU16String(path), item->text(0));  // the item text stays the path
  EXPECT_EQ(QString::fromStdU16String(path), item->toolTip(0));
  EXPECT_TRUE(list->header()->stretchLastSection());
  EXPECT_GE(list->columnWidth(0), list->viewport()->width() - 1);
}

TEST_F(Desktop, TheItemBeingPlayedIsMarkedAndTheMarkMoves) {
  dlg->AppendItem(u"/m/a.mp3");
  dlg->AppendItem(u"/m/b.mp3");
  dlg->SetPlayingItem(1);
  ASSERT_TRUE(WaitUntil([&] { return window->PlayingRow() == 1; }));
  EXPECT_TRUE(window->List()->topLevelItem(1)->font(0).bold());
  EXPECT_FALSE(window->List()->topLevelItem(1)->icon(0).isNull());
  EXPECT_FALSE(window->List()->topLevelItem(0)->font(0).bold());
  dlg->SetPlayingItem(0);
  ASSERT_TRUE(WaitUntil([&] { return window->PlayingRow() == 0; }));
  EXPECT_FALSE(window->List()->topLevelItem(1)->font(0).bold());
  EXPECT_TRUE(window->List()->topLevelItem(1)->icon(0).isNull());
  dlg->Clear();
  EXPECT_EQ(-1, window->PlayingRow());
}

TEST_F(Desktop, KeysAndWheelSeekPauseAndChangeTheVolume) {
  ASSERT_TRUE(WaitUntil([&] { return dlg->HasEngine(); }));
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  // Ctrl+Up/Down are the volume wherever the focus is.
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Up, Qt::ControlModifier);
  {
    std::lock_guard<std::mutex> l(engine->m);
    ASSERT_EQ(2u, engine->moves.size());
    EXPECT_EQ((std::array<int, 3>{kPosMilliseconds, 5000, kMoveForward}), engine->moves[0]);
    EXPECT_EQ((std::array<int, 3>{kPosMilliseconds, 5000, kMoveBackward}), engine->moves[1]);
    ASSERT_EQ(3u, engine->volumes.size());
    EXPECT_EQ((std::array<int, 2>{95, 95}), engine->volumes[0]);
    EXPECT_EQ((std::array<int, 2>{90, 90}), engine->volumes[1]);
    EXPECT_EQ((std::array<int, 2>{95, 95}), engine->volumes[2]);
  }
  // Two notches of the wheel over the spectrum: +10 %, capped at 100.
  QPointF at(10, 10);
  QWheelEvent wheel(at, window->Spectrum()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window->Spectrum(), &wheel);
  EXPECT_EQ(100, dlg->Volume());
  Key(Qt::Key_Space);
  {
    std::lock_guard<std::mutex> l(engine->m);
    EXPECT_EQ((std::array<int, 2>{100, 100}), engine->volumes.back());
  }
  // Space pauses only with something in the list; with an item it reaches the engine.
  dlg->AppendItem(u"/m/a.mp3");
  Key(Qt::Key_Space);
  std::lock_guard<std::mutex> l(engine->m);
  EXPECT_EQ(1, engine->pauses);
}

TEST_F(Desktop, HiddenToATrayThatGoesAwayTheWindowComesBack) {
  std::atomic<bool> tray{true};
  window->SetTrayProbe([&] { return tray.load(); });
  window->HideWindow();
  EXPECT_FALSE(window->isVisible());
  // While the tray is there the window stays in it.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1500) QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  tray = false;  // the panel exits
  EXPECT_TRUE(WaitUntil([&] { return window->isVisible(); }, 4000));
}

TEST(SecondStart, ReachesTheRunningPlayerThroughTheLockCompanion) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
  // Nobody listening: the second start gives up at once.
  EXPECT_FALSE(RequestRaise());
  int raised = 0;
  {
    RaiseListener listener([&] { ++raised; });
    ASSERT_TRUE(listener.Listening());
    std::atomic<bool> asked{false};
    std::thread second([&] { asked = RequestRaise(); });
    EXPECT_TRUE(WaitUntil([&] { return raised == 1; }));
    second.join();
    EXPECT_TRUE(asked.load());
  }
  EXPECT_EQ(1, raised);
  qputenv("XDG_RUNTIME_DIR", before);
  std::filesystem::remove_all(dir);
}

TEST(Translations, QtDialogButtonsReadInChinese) {
  auto translator = InstallQtTranslations();
  ASSERT_NE(nullptr, translator);
  QMessageBox box(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(QStringLiteral("取消"), box.button(QMessageBox::Cancel)->text());
  QCoreApplication::removeTranslator(translator.get());
}

}  // namespace
}  // namespace lyra::test

int main(int argc, char** argv) {
  // Also when run by hand or for test discovery, which set no environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
