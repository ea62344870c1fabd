// The Qt main window offscreen: drops, the playlist toggle, the close paths, the menu
// texts and the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QUrl>

#include "app/AppTexts.h"
#include "app/CAboutDlg.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/CSpectrumView.h"
#include "tests/app/AppProbes.h"
#include "tests/app/ShownWindow.h"

namespace lyra::test {
namespace {

// Drives a real main window offscreen, with an engine factory that returns null, so the window,
// its list, tray and menus are tested without playback. The fixture shows the window before each
// test, and its helpers send drag, drop and key events straight to the widgets. Results are read
// back from the widgets through the probes or from the dialog object behind the window. The close
// tests take different ways in and share one check of the closed state. Two tests call in from a
// second thread and join it before looking at the result. The About box is tested alone, without
// the fixture.
VOdor* NoEngine() { return nullptr; }

class Window : public ShownWindowTest {
 protected:
  void SetUp() override { Show(NoEngine); }
  // The point is in window coordinates because both events go to the top-level window, not to the
  // child under the point. The result is whether the drop itself was accepted; the answer to the
  // enter event is not looked at.
  bool Drop(const QPoint& at, const QStringList& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(f);
    data->setUrls(urls);
    // As a drag arrives: enter, then the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // The events only borrow the mime data, so it has to outlive both of them and is freed here by
    // hand.
    delete data;
    return drop.isAccepted();
  }
  QPoint CentreOf(QWidget* w) { return w->mapTo(window.get(), w->rect().center()); }
  QString RowText(int row) { return CMainWindowProbe::List(*window)->model()->index(row, 0).data().toString(); }
  // Replaces the selection: it is cleared once, then each row is added to it, so {0, 2} leaves
  // both rows selected.
  void Select(std::initializer_list<int> rows) {
    QItemSelectionModel* selection = CMainWindowProbe::List(*window)->selectionModel();
    selection->clearSelection();
    for (int r : rows)
      selection->select(CMainWindowProbe::List(*window)->model()->index(r, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    // Picked once, before the press, so the release goes to the same widget even if the press
    // moves the focus or closes the window. A key the target ignores travels up to its parents, as
    // Qt does with key events.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
  // Closing hides the tray icon but keeps the object. A failed assertion on it leaves only this
  // helper, before the null pointer would be used.
  void ExpectClosed() {
    EXPECT_TRUE(dlg->Closed());
    ASSERT_NE(CMainWindowProbe::Tray(*window), nullptr);
    EXPECT_FALSE(CMainWindowProbe::Tray(*window)->isVisible());
    EXPECT_FALSE(window->isVisible());
  }

};

TEST_F(Window, ProportionsFollowTheDialogTemplate) {
  int list = CMainWindowProbe::List(*window)->width(), spectrum = CMainWindowProbe::Spectrum(*window)->width();
  // The share is taken of the two widths alone, so a gap between them does not count: of 886
  // pixels the list should get about 272. The tolerance absorbs rounding to whole pixels.
  EXPECT_NEAR(static_cast<double>(list) / (list + spectrum), 136.0 / 443.0, 0.01);
  // The spectrum side (the graph over the status line) is as high as the list.
  EXPECT_EQ(CMainWindowProbe::List(*window)->height(), CMainWindowProbe::SpectrumPane(*window)->height());
  EXPECT_EQ(CMainWindowProbe::List(*window)->model()->headerData(0, Qt::Horizontal), QStringLiteral("歌曲名称"));
  // The column starts at its 186 pixels and then fills the list.
  EXPECT_GE(CMainWindowProbe::List(*window)->columnWidth(0), 186);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lyrabox"));
  EXPECT_LT(window->minimumWidth(), window->maximumWidth());  // the user sizes it
  ASSERT_NE(window->MenuAction(kCmdTogglePlaylist), nullptr);
  EXPECT_EQ(window->MenuAction(kCmdPlayNext)->text(), QStringLiteral("播放下一首"));
  EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());
}

TEST_F(Window, DropOverTheListAddsOverTheSpectrumIgnores) {
  EXPECT_FALSE(Drop(CentreOf(CMainWindowProbe::Spectrum(*window)), {"/m/a.mp3"}));
  EXPECT_EQ(CMainWindowProbe::List(*window)->model()->rowCount(), 0);
  // Three files give two rows: the .txt is left out, the extension matches in either case, and the
  // order is kept.
  EXPECT_TRUE(Drop(CentreOf(CMainWindowProbe::List(*window)->viewport()), {"/m/a.mp3", "/m/b.txt", "/m/c.MP3"}));
  ASSERT_EQ(CMainWindowProbe::List(*window)->model()->rowCount(), 2);
  EXPECT_EQ(RowText(0), QStringLiteral("/m/a.mp3"));
  EXPECT_EQ(RowText(1), QStringLiteral("/m/c.MP3"));
  // While the playlist is hidden the spectrum covers its place: no drop there.
  window->MenuAction(kCmdTogglePlaylist)->trigger();
  // The hidden list still has its last position; adding the central widget's offset turns it into
  // window coordinates, 5 pixels inside the list's old corner.
  EXPECT_FALSE(Drop(QPoint(5, CMainWindowProbe::List(*window)->y() + 5 + window->centralWidget()->y()), {"/m/d.mp3"}));
  EXPECT_EQ(dlg->Items().size(), 2u);
}

TEST_F(Window, ToggleGivesTheSpectrumTheWholeWidthAndBack) {
  // Taken before the toggle and used twice: its height must stay the same while the list is
  // hidden, and the whole rectangle must come back afterwards.
  const QRect before = CMainWindowProbe::Spectrum(*window)->geometry();
  const int client = window->centralWidget()->width();
  QAction* toggle = window->MenuAction(kCmdTogglePlaylist);
  toggle->trigger();
  EXPECT_TRUE(CMainWindowProbe::List(*window)->isHidden());
  EXPECT_EQ(CMainWindowProbe::Spectrum(*window)->geometry(), QRect(0, 0, client, before.height()));
  EXPECT_EQ(toggle->text(), QStringLiteral("显示播放列表"));
  EXPECT_EQ(CMainWindowProbe::Spectrum(*window)->ClientWidth(), client);  // what the next paint covers
  toggle->trigger();
  EXPECT_FALSE(CMainWindowProbe::List(*window)->isHidden());
  EXPECT_EQ(CMainWindowProbe::Spectrum(*window)->geometry(), before);
  EXPECT_EQ(toggle->text(), QStringLiteral("隐藏播放列表"));
}

TEST_F(Window, DoubleClickRequestsTheItem) {
  dlg->AppendItems({u"/m/a.mp3"});
  dlg->AppendItems({u"/m/b.mp3"});
  QModelIndex second = CMainWindowProbe::List(*window)->model()->index(1, 0);
  // Emitting the signal directly tests the connection without depending on where the row is drawn.
  emit CMainWindowProbe::List(*window)->doubleClicked(second);
  EXPECT_EQ(CMainDlgProbe::RequestedIndex(*dlg), 1);
}

TEST_F(Window, DeleteRemovesTheSelectedRowsAndTheRowMenuOffersItsCommands) {
  for (auto p : {u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}) dlg->AppendItems({p});
  CMainWindowProbe::List(*window)->setFocus();
  // Two rows with a gap show whether indexes shift during removal: taking out 0 and then 2 naively
  // would remove a and d, while b and d must remain.
  Select({0, 2});
  Key(Qt::Key_Delete);
  ASSERT_EQ(CMainWindowProbe::List(*window)->model()->rowCount(), 2);
  EXPECT_EQ(RowText(0), QStringLiteral("/m/b.mp3"));
  EXPECT_EQ(RowText(1), QStringLiteral("/m/d.mp3"));
  EXPECT_FALSE(dlg->Closed());

  // The caller owns the menu, so it is deleted at the end of the test, after its actions have been
  // triggered.
  QMenu* menu = window->BuildRowMenu(1);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("播放"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("从列表中删除"));
  EXPECT_EQ(actions[2]->text(), QStringLiteral("打开所在文件夹"));
  actions[0]->trigger();
  EXPECT_EQ(CMainDlgProbe::RequestedIndex(*dlg), 1);
  // Row 1 is now /m/d.mp3, both the menu's row and the selection, so only /m/b.mp3 is left.
  Select({1});
  actions[1]->trigger();
  EXPECT_EQ(dlg->Items(), std::vector<std::u16string>{u"/m/b.mp3"});
  EXPECT_EQ(CMainWindowProbe::List(*window)->model()->rowCount(), 1);
  delete menu;
}

TEST_F(Window, EscapeCloses) {
  Key(Qt::Key_Escape);
  ExpectClosed();
}

TEST_F(Window, EnterOutsideTheListCloses) {
  // Key sends to the focused widget, so the focus must be off the list first.
  CMainWindowProbe::Spectrum(*window)->setFocus();
  Key(Qt::Key_Return);
  ExpectClosed();
}

TEST_F(Window, CloseBoxCloses) {
  window->close();
  ExpectClosed();
}

TEST_F(Window, TrayMenuHasOneEntryThatCloses) {
  ASSERT_NE(CMainWindowProbe::TrayMenu(*window), nullptr);
  auto actions = CMainWindowProbe::TrayMenu(*window)->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("退出程序"));
  EXPECT_EQ(CMainWindowProbe::Tray(*window)->toolTip(), QStringLiteral("Lyrabox"));
  actions[0]->trigger();
  ExpectClosed();
}

TEST_F(Window, TitleAndTipFromAnotherThreadArriveQueued) {
  std::thread driver([&] {
    dlg->SetTitle(u"Lyrabox -- /m/歌曲.mp3");
    dlg->ModifyTray({kTrayIconId, u"Lyrabox -- /m/歌曲.mp3"});
  });
  driver.join();
  // The join only guarantees that the calls were made; the changes are queued for this thread and
  // arrive when its events are processed.
  QApplication::processEvents();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lyrabox -- /m/歌曲.mp3"));
  EXPECT_EQ(CMainWindowProbe::Tray(*window)->toolTip(), QStringLiteral("Lyrabox -- /m/歌曲.mp3"));
}

TEST_F(Window, SpectrumShowsWhatWasDrawn) {
  CSpectrumView* view = CMainWindowProbe::Spectrum(*window);
  std::thread driver([&] {
    RasterDC* dc = view->GetDC();
    ASSERT_NE(dc, nullptr);
    dc->FillRect({0, 0, 10, 10}, {RasterRgb(255, 0, 0)});
    view->ReleaseDC(dc);
  });
  driver.join();
  // The front image is read directly, so no event pass is needed, only the join after ReleaseDC.
  // Pixel (5, 5) lies inside the 10 by 10 square.
  QImage shown = CSpectrumViewProbe::FrontImage(*view);
  ASSERT_EQ(shown.size(), view->size());
  EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 0, 0));
}

TEST(AboutBox, NameVersionAndSize) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  auto* name = about.findChild<QLabel*>(QStringLiteral("name"));
  auto* version = about.findChild<QLabel*>(QStringLiteral("version"));
  ASSERT_NE(name, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(name->text().contains(QStringLiteral("Lyrabox")));
  EXPECT_TRUE(version->text().contains(QStringLiteral("1.")));
  QSize base = CMainWindow::DialogBaseUnits(about.font());
  // Dialog units are quarters of the base width and eighths of the base height: a base of 8 by 16
  // asks for at least 374 by 204 pixels.
  EXPECT_GE(about.width(), 187 * base.width() / 4);
  EXPECT_GE(about.height(), 102 * base.height() / 8);
  // Shown first, since a dialog that was never shown would pass the last check too.
  about.show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&about, &esc);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace lyra::test
