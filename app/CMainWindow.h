#pragma once
// The main window on Qt: a fixed-size window with the playlist on the left and the
// spectrum on the right, the command entries in the menu bar, and the tray icon. It only
// shows things and forwards events; every decision is CMainDlg's.
//
// Threads: the UI thread owns every widget. SetTitle, ModifyTray and SpectrumWindow may
// be called by the playback driver; the first two always queue their work to the UI thread.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "app/CMainDlg.h"
#include "app/MainView.h"
#include "app/WindowPlacement.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QTreeView;

namespace lyra {

// Shows a warning text under its caption.
using WarningSink = std::function<void(const std::u16string& text, const std::u16string& caption)>;

class CSpectrumView;
class CStatusStrip;
class PlaylistModel;

class CMainWindow : public QMainWindow, public MainView {
  Q_OBJECT
 public:
  explicit CMainWindow(QWidget* parent = nullptr);
  ~CMainWindow() override;

  // Connects the dialog logic; Detach before the dialog goes away.
  void Attach(CMainDlg* dlg) { m_dlg = dlg; }
  void Detach() { m_dlg = nullptr; }
  // Sends ShowWarning's texts to sink instead of a warning box (empty: the box again).
  void SetWarningSink(WarningSink sink) { m_warningSink = std::move(sink); }

  // MainView
  void CenterWindow() override;
  void BuildWindowMenu(const MenuEntry* entries, size_t count) override;
  void LoadIcons() override;
  bool AddTray(const TrayIconData& record, const MenuEntry* menu, size_t count) override;
  void SetListColumn(const std::u16string& title, int width) override;
  void AcceptDrops() override;
  void ListAppended(int32_t first, int32_t count) override;
  void ListRemoved(int32_t first, int32_t count) override;
  void ListClear() override;
  bool IsListVisible() override;
  void ShowList(bool show) override;
  ViewRect ListClientRect() override;
  ViewRect SpectrumClientRect() override;
  void MoveSpectrum(const ViewRect& rect) override;
  RasterWindow* SpectrumWindow() override;
  void SetTitle(const std::u16string& title) override;
  void MarkPlaying(int32_t index) override;
  void ModifyTray(const TrayIconData& record) override;
  void DeleteTray(const TrayIconData& record) override;
  bool TrayAvailable() override;
  void SetMenuText(uint32_t id, const std::u16string& text) override;
  void BuildSubmenu(const char16_t* title, const MenuEntry* entries, size_t count) override;
  void SetMenuChecked(uint32_t id, bool checked) override;
  void ShowWarning(const std::u16string& text, const std::u16string& caption) override;
  std::optional<std::vector<std::u16string>> OpenFiles() override;
  std::optional<std::u16string> BrowseFolder() override;
  void ShowAbout() override;
  void HideWindow() override;
  void ShowNormal() override;
  void DestroyWindow() override;
  void Quit(int code) override;
  void PostToUi(std::function<void()> task) override;

  // Where the file dialogs open (kept with the player's state).
  QString LastFolder() const { return m_lastFolder; }
  void SetLastFolder(const QString& folder) { m_lastFolder = folder; }
  // The selected rows, ascending.
  std::vector<int32_t> SelectedRows() const;
  // The row context menu (播放, 从列表中删除, 打开所在文件夹) for row; built afresh each time.
  QMenu* BuildRowMenu(int32_t row);
  // Shows the position, time and volume now (also each kProgressMs while shown).
  void RefreshProgress();
  // The window's place and size (the normal ones while maximised), and back.
  WindowPlacement Placement() const;
  void RestorePlacement(const WindowPlacement& placement);
  QAction* MenuAction(uint32_t id) const;
  // Whether the child under pos (window coordinates) is the playlist.
  bool IsOverList(const QPoint& pos) const;
  // Scale of the dialog units: pixels per 4 horizontal and per 8 vertical units.
  static QSize DialogBaseUnits(const QFont& font);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend struct CMainWindowProbe;  // tests/app/AppProbes.h

  // Places the list and the spectrum side for the client's size now.
  void Relayout();
  void UpdateProgressTimer();

  CMainDlg* m_dlg = nullptr;
  QWidget* m_client = nullptr;
  QTreeView* m_list = nullptr;
  PlaylistModel* m_model = nullptr;
  CSpectrumView* m_spectrum = nullptr;
  QWidget* m_pane = nullptr;  // the spectrum side: the graph over the status line
  CStatusStrip* m_strip = nullptr;
  QTimer* m_progressTimer = nullptr;
  int m_refreshes = 0;  // status line refreshes (none while the window is hidden)
  QSystemTrayIcon* m_tray = nullptr;
  QMenu* m_trayMenu = nullptr;
  std::map<uint32_t, QAction*> m_actions;
  bool m_destroyed = false;
  QString m_lastFolder;  // where the file dialogs open, for as long as the program runs
  QTimer* m_trayWatch = nullptr;
  std::function<bool()> m_trayProbe;  // whether a tray host is there now
  WarningSink m_warningSink;
};

// A modal warning box with no owner or with owner.
void ShowWarningBox(QWidget* owner, const std::u16string& text, const std::u16string& caption);

}  // namespace lyra
