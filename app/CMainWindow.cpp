#include "app/CMainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <QFileInfo>
#include <QStyle>

#include <functional>

#include "app/CAboutDlg.h"
#include "app/CSpectrumView.h"
#include "app/CStatusStrip.h"
#include "app/Playlist.h"
#include "app/PlaylistModel.h"

// The icons are compiled into this static library; their registration must be pulled in
// by hand (outside any namespace, as the macro declares a global function).
static void InitIconResources() { Q_INIT_RESOURCE(lyrabox); }

namespace lyra {
namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

constexpr int32_t kSeekStepMs = 5000;
constexpr int32_t kVolumeStep = 5;
constexpr int kTrayWatchMs = 1000;
// The line under the spectrum is refreshed this often while the window shows.
constexpr int kProgressMs = 250;
// The file dialogs open at least this many average characters wide and lines high, so
// that their name, size, type and date columns all show.
constexpr int kDialogChars = 140;
constexpr int kDialogLines = 34;

// The window's client area: it asks for the template's size at first and lays out its
// parts whenever it is resized.
class ClientArea : public QWidget {
 public:
  ClientArea(QSize hint, QWidget* parent) : QWidget(parent), hint_(hint) {}
  QSize sizeHint() const override { return hint_; }
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onResize) onResize();
  }

 private:
  QSize hint_;
};

// Every row as high as one that carries the playing mark (bold text and an icon), so the
// rows keep their height when the mark moves.
class SteadyRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem marked = option;
    initStyleOption(&marked, index);
    marked.font.setBold(true);
    marked.fontMetrics = QFontMetrics(marked.font);
    marked.features |= QStyleOptionViewItem::HasDecoration;
    if (!marked.decorationSize.isValid() || marked.decorationSize.isEmpty()) {
      const int icon = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
      marked.decorationSize = QSize(icon, icon);
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QSize plain = QStyledItemDelegate::sizeHint(option, index);
    const QSize tall = style->sizeFromContents(QStyle::CT_ItemViewItem, &marked, QSize(), widget);
    return {plain.width(), std::max(plain.height(), tall.height())};
  }
};

// Large enough for all the columns of the detail view, inside the screen.
void SizeFileDialog(QFileDialog& dialog, QWidget* owner) {
  dialog.setViewMode(QFileDialog::Detail);
  const QFontMetrics fm(dialog.font());
  QSize size(fm.averageCharWidth() * kDialogChars, fm.lineSpacing() * kDialogLines);
  if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size.expandedTo(dialog.sizeHint()));
}

// Keeps only URLs that name local files; anything else in the drop is left out, and missing data
// gives an empty list.
std::vector<std::u16string> LocalPaths(const QMimeData* data) {
  std::vector<std::u16string> out;
  if (!data) return out;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdU16String());
  return out;
}

}  // namespace

void ShowWarningBox(QWidget* owner, const std::u16string& text, const std::u16string& caption) {
  QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok, owner);
  box.exec();
}

// Gives the pixel size of one average character, the base for dialog units. The 52 letters are
// measured together and the average is rounded: 364 pixels give 364 / 26 = 14, then (14 + 1) / 2 =
// 7. Both values are at least 1, so sizes derived from them do not collapse to zero.
QSize CMainWindow::DialogBaseUnits(const QFont& font) {
  QFontMetrics fm(font);
  // The average width of the Latin letters, as dialog units are defined.
  int avg = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  return QSize(std::max(avg, 1), std::max(fm.height(), 1));
}

CMainWindow::CMainWindow(QWidget* parent) : QMainWindow(parent) {
  QSize base = DialogBaseUnits(font());
  auto px = [&](int du) { return du * base.width() / 4; };
  auto py = [&](int du) { return du * base.height() / 8; };
  const int width = px(kDialogWidthDu), height = py(kDialogHeightDu);
  const int listWidth = px(kListWidthDu);

  auto* client = new ClientArea(QSize(width, height), this);
  client->onResize = [this] { Relayout(); };
  m_client = client;
  // Smaller than half the first size the list and the graph are of little use.
  m_client->setMinimumSize(width / 2, height / 2);
  setCentralWidget(m_client);

  m_list = new QTreeView(m_client);
  m_list->setObjectName(QStringLiteral("playlist"));
  m_model = new PlaylistModel(this);
  m_model->SetSource([this](int32_t row) { return m_dlg ? m_dlg->ItemAt(row) : nullptr; });
  m_list->setModel(m_model);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setItemDelegate(new SteadyRowDelegate(m_list));
  m_list->setItemsExpandable(false);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setGeometry(0, 0, listWidth, height);
  connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (m_dlg) m_dlg->OnListDoubleClick(index.isValid() ? index.row() : -1);
  });
  // Delete removes the selected rows; the context menu offers the row's commands.
  auto* remove = new QShortcut(QKeySequence(Qt::Key_Delete), m_list);
  remove->setContext(Qt::WidgetWithChildrenShortcut);
  connect(remove, &QShortcut::activated, this, [this] {
    if (m_dlg) m_dlg->RemoveRows(SelectedRows());
  });
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid()) return;
    if (!m_list->selectionModel()->isSelected(index))
      m_list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->setCurrentIndex(index);
    QMenu* menu = BuildRowMenu(index.row());
    menu->popup(m_list->viewport()->mapToGlobal(pos));
  });

  // The right side: the spectrum over the line of position, time and volume.
  m_pane = new QWidget(m_client);
  m_pane->setObjectName(QStringLiteral("spectrumPane"));
  m_pane->setGeometry(listWidth, 0, width - listWidth, height);
  auto* column = new QVBoxLayout(m_pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_spectrum = new CSpectrumView(m_pane);
  m_spectrum->setObjectName(QStringLiteral("spectrum"));
  // Clicked (or reached with Tab) it takes the keys: Up/Down are the volume there.
  m_spectrum->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(m_spectrum, 1);
  m_strip = new CStatusStrip(m_pane);
  m_strip->setObjectName(QStringLiteral("status"));
  m_strip->OnSeek([this](uint32_t ms) {
    if (m_dlg) m_dlg->SeekTo(ms);
    RefreshProgress();
  });
  m_strip->OnVolume([this](int32_t percent) {
    if (m_dlg) m_dlg->SetVolume(percent);
  });
  column->addWidget(m_strip);

  // The dialog keyboard handling: Escape is command 2 everywhere; Enter (command 1)
  // comes to keyPressEvent when the focused control leaves it (the list plays its row).
  for (auto [key, id] : {std::pair{Qt::Key_Escape, kCmdCancel}}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    uint32_t cmd = id;
    connect(shortcut, &QShortcut::activated, this, [this, cmd] {
      if (m_dlg) m_dlg->OnCommand(cmd);
    });
  }
  // Keys beyond the menu; none of them is one the dialog handles.
  struct Key {
    QKeySequence seq;
    std::function<void(CMainDlg&)> run;
  };
  const Key keys[] = {
      {QKeySequence(Qt::Key_Space), [](CMainDlg& d) { d.PauseResume(); }},
      {QKeySequence(Qt::Key_Left), [](CMainDlg& d) { d.SeekBy(-kSeekStepMs); }},
      {QKeySequence(Qt::Key_Right), [](CMainDlg& d) { d.SeekBy(kSeekStepMs); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Up), [](CMainDlg& d) { d.ChangeVolume(kVolumeStep); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Down), [](CMainDlg& d) { d.ChangeVolume(-kVolumeStep); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Right), [](CMainDlg& d) { d.PlayNext(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Left), [](CMainDlg& d) { d.PlayPrevious(); }},
  };
  for (const Key& k : keys) {
    auto* shortcut = new QShortcut(k.seq, this);
    shortcut->setContext(Qt::WindowShortcut);
    auto run = k.run;
    connect(shortcut, &QShortcut::activated, this, [this, run] {
      if (m_dlg) run(*m_dlg);
      RefreshProgress();
    });
  }
  m_spectrum->installEventFilter(this);
  m_list->installEventFilter(this);
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(kProgressMs);
  connect(m_progressTimer, &QTimer::timeout, this, &CMainWindow::RefreshProgress);

  // Hidden to the tray, the window is lost when the tray host goes away (a panel that
  // restarts or exits): bring it back then.
  m_trayProbe = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  m_trayWatch = new QTimer(this);
  m_trayWatch->setInterval(kTrayWatchMs);
  connect(m_trayWatch, &QTimer::timeout, this, [this] {
    if (m_destroyed || isVisible()) return;
    if (!m_trayProbe()) ShowNormal();
  });
}

bool CMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_spectrum && event->type() == QEvent::Wheel && m_dlg) {
    const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (steps) m_dlg->ChangeVolume(steps * kVolumeStep);
    RefreshProgress();
    return true;
  }
  // Enter in the list plays the row it is on, and the program goes on.
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const QModelIndex current = m_list->currentIndex();
      if (m_dlg && current.isValid()) m_dlg->Activate(current.row());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

CMainWindow::~CMainWindow() {
  // The list may still ask for rows while the widgets go; this object is no more by then.
  m_model->SetSource({});
}

void CMainWindow::CenterWindow() {
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The template's size at first; the user may then size it as they like.
  resize(sizeHint());
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  // Keep the window inside the work area.
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
  move(frame.topLeft());
}

void CMainWindow::BuildWindowMenu(const MenuEntry* entries, size_t count) {
  QMenuBar* bar = menuBar();
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].id == 0) {
      bar->addSeparator();
      continue;
    }
    uint32_t id = entries[i].id;
    if (id == kCmdPlayMode) {
      // The play modes, one of them ticked; each is a command of its own.
      auto* modes = new QMenu(Q(entries[i].text), this);
      auto* group = new QActionGroup(modes);
      group->setExclusive(true);
      for (const MenuEntry& mode : kPlayModeMenu) {
        QAction* action = modes->addAction(Q(mode.text));
        action->setCheckable(true);
        group->addAction(action);
        const uint32_t modeId = mode.id;
        m_actions[modeId] = action;
        connect(action, &QAction::triggered, this, [this, modeId] {
          if (m_dlg) m_dlg->OnSysCommand(modeId);
        });
      }
      m_actions[id] = bar->addMenu(modes);
      continue;
    }
    QAction* action = bar->addAction(Q(entries[i].text));
    m_actions[id] = action;
    connect(action, &QAction::triggered, this, [this, id] {
      if (m_dlg) m_dlg->OnSysCommand(id);
    });
  }
  // The menu bar joins the window's fixed height; centre again at the final size.
  CenterWindow();
}

QAction* CMainWindow::MenuAction(uint32_t id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainWindow::LoadIcons() {
  // Must run before the embedded files are used; without the registration their resource paths
  // would not resolve.
  InitIconResources();
  QIcon embedded;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    embedded.addFile(QStringLiteral(":/lyrabox/icons/lyrabox-%1.png").arg(size), QSize(size, size));
  // An installed theme icon wins, so the window matches the desktop entry.
  QIcon icon = QIcon::fromTheme(QStringLiteral("lyrabox"), embedded);
  setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
}

// Creates the icon and its menu on the first call only; a later call just refreshes the icon and
// tip. The result says whether a tray exists at this moment, and the icon object is kept either
// way.
bool CMainWindow::AddTray(const TrayIconData& record, const MenuEntry* menu, size_t count) {
  if (!m_tray) {
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_trayMenu = new QMenu(this);
    for (size_t i = 0; i < count; ++i) {
      uint32_t id = menu[i].id;
      QAction* action = m_trayMenu->addAction(Q(menu[i].text));
      connect(action, &QAction::triggered, this, [this, id] {
        if (m_dlg) m_dlg->OnCommand(id);
      });
    }
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (!m_dlg) return;
              // Other reasons, such as a middle click, become Other, which OnTrayCallback ignores.
              TrayEvent event = reason == QSystemTrayIcon::DoubleClick ? TrayEvent::DoubleClick
                                : reason == QSystemTrayIcon::Trigger   ? TrayEvent::Activate
                                                                       : TrayEvent::Other;
              m_dlg->OnTrayCallback(kTrayIconId, event);
            });
  }
  m_tray->setIcon(windowIcon());
  m_tray->setToolTip(Q(record.tip));
  m_tray->show();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainWindow::SetListColumn(const std::u16string& title, int width) {
  m_model->SetHeader(Q(title));
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The column fills the list, and a path too long for it is cut on the left, so every
  // row shows its file name.
  m_list->header()->setStretchLastSection(true);
  m_list->setColumnWidth(0, width);
  m_list->setTextElideMode(Qt::ElideLeft);
}

void CMainWindow::AcceptDrops() { setAcceptDrops(true); }

void CMainWindow::ListAppended(int32_t first, int32_t count) { m_model->Appended(first, count); }

void CMainWindow::ListRemoved(int32_t first, int32_t count) { m_model->Removed(first, count); }

void CMainWindow::ListClear() { m_model->Clear(); }

void CMainWindow::MarkPlaying(int32_t index) {
  QMetaObject::invokeMethod(this, [this, index] {
        if (m_destroyed) return;
        m_model->SetPlayingRow(index, style()->standardIcon(QStyle::SP_MediaPlay));
      }, Qt::QueuedConnection);
}

std::vector<int32_t> CMainWindow::SelectedRows() const {
  std::vector<int32_t> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

QMenu* CMainWindow::BuildRowMenu(int32_t row) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("rowMenu"));
  menu->addAction(Q(kTextRowPlay), this, [this, row] {
    if (m_dlg) m_dlg->Activate(row);
  });
  menu->addAction(Q(kTextRowRemove), this, [this] {
    if (m_dlg) m_dlg->RemoveRows(SelectedRows());
  });
  menu->addAction(Q(kTextRowOpenFolder), this, [this, row] {
    const std::u16string* path = m_dlg ? m_dlg->ItemAt(row) : nullptr;
    if (!path) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(*path)).absolutePath()));
  });
  return menu;
}

// Asks for the list's own state: isVisible() would also be false whenever the whole window is
// hidden.
bool CMainWindow::IsListVisible() { return !m_list->isHidden(); }

void CMainWindow::ShowList(bool show) {
  m_list->setVisible(show);
  Relayout();
}

void CMainWindow::Relayout() {
  // The list keeps its share of the width; the spectrum side takes the rest, or all of
  // it while the list is hidden.
  const int w = m_client->width(), h = m_client->height();
  const int listWidth = w * kListWidthDu / kDialogWidthDu;
  m_list->setGeometry(0, 0, listWidth, h);
  const int left = m_list->isHidden() ? 0 : listWidth;
  m_pane->setGeometry(left, 0, w - left, h);
}

void CMainWindow::RefreshProgress() {
  // Nothing is asked of the engine for a window nobody sees.
  if (!m_dlg || m_destroyed || !isVisible() || isMinimized()) {
    m_progressTimer->stop();
    return;
  }
  ++m_refreshes;
  m_strip->Show(m_dlg->Refresh());
}

void CMainWindow::UpdateProgressTimer() {
  if (!m_destroyed && isVisible() && !isMinimized()) {
    if (!m_progressTimer->isActive()) {
      m_progressTimer->start();
      RefreshProgress();
    }
  } else {
    m_progressTimer->stop();
  }
}

WindowPlacement CMainWindow::Placement() const {
  const QRect g = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  return {g.x(), g.y(), g.width(), g.height(), isMaximized()};
}

void CMainWindow::RestorePlacement(const WindowPlacement& p) {
  if (p.width <= 0 || p.height <= 0) return;
  QRect r(p.x, p.y, p.width, p.height);
  r.setSize(r.size().expandedTo(minimumSizeHint()));
  // A place on a screen that is no longer there: the size is kept, the window centred.
  QScreen* on = QGuiApplication::screenAt(r.center());
  if (!on) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      r.setSize(r.size().boundedTo(area.size()));
      r.moveCenter(area.center());
    }
  }
  setGeometry(r);
  if (p.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

ViewRect CMainWindow::ListClientRect() { return {0, 0, m_list->width(), m_list->height()}; }

// The spectrum control is the right side: the graph with the line under it.
ViewRect CMainWindow::SpectrumClientRect() { return {0, 0, m_pane->width(), m_pane->height()}; }

// The window lays its parts out from its size now, which may differ from the one the
// dialog's rectangles were taken at; at that first size the result is r.
void CMainWindow::MoveSpectrum(const ViewRect& r) {
  (void)r;
  Relayout();
  m_spectrum->update();
}

RasterWindow* CMainWindow::SpectrumWindow() { return m_spectrum; }

// Always queued, also from the UI thread: updates then apply in the order they were
// made, so clear's "Lyrabox" cannot be overtaken by an item title posted just before.
void CMainWindow::SetTitle(const std::u16string& title) {
  QString text = Q(title);
  QMetaObject::invokeMethod(this, [this, text] { setWindowTitle(text); }, Qt::QueuedConnection);
}

void CMainWindow::ModifyTray(const TrayIconData& record) {
  // Converted before queuing, so the lambda owns its text and the caller's record may go away.
  QString tip = Q(record.tip);
  QMetaObject::invokeMethod(this, [this, tip] {
        if (m_tray && !m_destroyed) m_tray->setToolTip(tip);
      }, Qt::QueuedConnection);
}

void CMainWindow::DeleteTray(const TrayIconData&) {
  // Hidden rather than deleted, so the pointer stays valid for a tip update that is still queued.
  if (m_tray) m_tray->hide();
}

bool CMainWindow::TrayAvailable() {
  // Asked anew each time, because the tray host can come and go while the program runs.
  return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainWindow::SetMenuText(uint32_t id, const std::u16string& text) {
  if (QAction* a = MenuAction(id)) a->setText(Q(text));
}

void CMainWindow::BuildSubmenu(const char16_t* title, const MenuEntry* entries, size_t count) {
  QMenu* menu = menuBar()->addMenu(Q(title));
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(Q(entries[i].text));
    const uint32_t id = entries[i].id;
    m_actions[id] = action;
    connect(action, &QAction::triggered, this, [this, id] {
      if (m_dlg) m_dlg->OnSysCommand(id);
    });
  }
}

void CMainWindow::SetMenuChecked(uint32_t id, bool checked) {
  if (QAction* a = MenuAction(id)) {
    a->setCheckable(true);
    a->setChecked(checked);
  }
}

void CMainWindow::ShowWarning(const std::u16string& text, const std::u16string& caption) {
  // An installed sink receives the message instead of the modal box, and the call returns without
  // waiting for the user.
  if (m_warningSink) {
    m_warningSink(text, caption);
    return;
  }
  ShowWarningBox(this, text, caption);
}

std::optional<std::vector<std::u16string>> CMainWindow::OpenFiles() {
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  QString filters = Q(kTextMusicFilter) + QStringLiteral(" (") + Q(PlayableFilterPatterns()) +
                    QStringLiteral(");;") + Q(kTextAllFilter);
  QFileDialog dialog(owner, QString(), m_lastFolder, filters);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  SizeFileDialog(dialog, owner);
  QStringList files = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  if (files.isEmpty()) return std::nullopt;
  m_lastFolder = QFileInfo(files.front()).absolutePath();
  std::vector<std::u16string> out;
  for (const QString& f : files) out.push_back(f.toStdU16String());
  return out;
}

std::optional<std::u16string> CMainWindow::BrowseFolder() {
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  QFileDialog dialog(owner, QString(), m_lastFolder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  SizeFileDialog(dialog, owner);
  QString dir = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                    ? dialog.selectedFiles().front()
                    : QString();
  if (dir.isEmpty()) return std::nullopt;
  m_lastFolder = dir;
  return dir.toStdU16String();
}

void CMainWindow::ShowAbout() {
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  CAboutDlg about(owner);
  about.exec();
}

void CMainWindow::HideWindow() {
  // Leave the minimised state first, so that showing it again brings back a normal window.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  hide();
  // Watched only when hidden to a tray that is there; without one it stays hidden.
  if (m_trayProbe()) m_trayWatch->start();
}

void CMainWindow::ShowNormal() {
  // The watch is needed only while the window is hidden; HideWindow starts it again.
  m_trayWatch->stop();
  showNormal();
  // Showing a window does not by itself bring it in front of others or give it the keyboard.
  raise();
  activateWindow();
}

void CMainWindow::DestroyWindow() {
  // Makes row marks, tray tips and watch ticks that are still queued do nothing from here on.
  m_destroyed = true;
  m_trayWatch->stop();
  hide();
}

// Only ends the event loop; the driver thread is joined separately, by CMainDlg::Shutdown.
void CMainWindow::Quit(int code) { QCoreApplication::exit(code); }

void CMainWindow::PostToUi(std::function<void()> task) {
  // Dropped once the dialog is detached: the task may name it.
  QMetaObject::invokeMethod(this, [this, task = std::move(task)] {
        if (m_dlg) task();
      }, Qt::QueuedConnection);
}

bool CMainWindow::IsOverList(const QPoint& pos) const {
  // The control the user sees under the cursor: the hidden playlist takes no drops.
  QWidget* child = childAt(pos);
  // childAt returns the innermost widget, usually the list's viewport, so the parents are climbed
  // until the list or this window is reached.
  for (QWidget* w = child; w && w != this; w = w->parentWidget())
    if (w == m_list) return true;
  return false;
}

void CMainWindow::closeEvent(QCloseEvent* event) {
  // The close box takes the same route as Escape. When CMainDlg has already closed, the command is
  // not sent twice.
  if (m_dlg && !m_dlg->Closed()) m_dlg->OnCommand(kCmdCancel);
  event->accept();
}

void CMainWindow::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control left alone (the spectrum takes none): Up/Down are the
  // volume, Enter closes as the dialog's default command.
  if (m_dlg && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        m_dlg->ChangeVolume(event->key() == Qt::Key_Up ? kVolumeStep : -kVolumeStep);
        RefreshProgress();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        m_dlg->OnCommand(kCmdOk);
        return;
      default:
        break;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void CMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  UpdateProgressTimer();
}

void CMainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  UpdateProgressTimer();
}

void CMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) m_spectrum->UpdateVisible();
  if (event->type() == QEvent::WindowStateChange) UpdateProgressTimer();
  if (event->type() == QEvent::WindowStateChange && isMinimized() && m_dlg) {
    // Hide to the tray once the minimise has settled.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized() && m_dlg) m_dlg->OnSysCommand(kCmdMinimize);
    });
  }
}

void CMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && IsOverList(event->position().toPoint()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CMainWindow::dragMoveEvent(QDragMoveEvent* event) {
  // Decided again at every move, since the cursor can leave the list without leaving the window.
  if (event->mimeData()->hasUrls() && IsOverList(event->position().toPoint()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CMainWindow::dropEvent(QDropEvent* event) {
  // The position is in window coordinates, as IsOverList expects; OnDrop refuses the drop when it
  // is outside the list.
  bool over = IsOverList(event->position().toPoint());
  if (m_dlg && m_dlg->OnDrop(LocalPaths(event->mimeData()), over))
    event->acceptProposedAction();
  else
    event->ignore();
}

}  // namespace lyra
