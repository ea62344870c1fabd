#include "app/CMainWindow.h"

#include <QAction>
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
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <QFileInfo>
#include <QStyle>

#include <functional>

#include "app/CAboutDlg.h"
#include "app/CSpectrumView.h"

// The icons are compiled into this static library; their registration must be pulled in
// by hand (outside any namespace, as the macro declares a global function).
static void InitIconResources() { Q_INIT_RESOURCE(lyrabox); }

namespace lyra {
namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

constexpr int32_t kSeekStepMs = 5000;
constexpr int32_t kVolumeStep = 5;
constexpr int kTrayWatchMs = 1000;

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

  m_client = new QWidget(this);
  m_client->setFixedSize(width, height);
  setCentralWidget(m_client);

  m_list = new QTreeWidget(m_client);
  m_list->setObjectName(QStringLiteral("playlist"));
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setColumnCount(1);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setGeometry(0, 0, listWidth, height);
  connect(m_list, &QTreeWidget::doubleClicked, this, [this](const QModelIndex& index) {
    if (m_dlg) m_dlg->OnListDoubleClick(index.isValid() ? index.row() : -1);
  });

  m_spectrum = new CSpectrumView(m_client);
  m_spectrum->setObjectName(QStringLiteral("spectrum"));
  m_spectrum->setGeometry(listWidth, 0, width - listWidth, height);

  // The dialog keyboard handling: Enter is command 1 and Escape command 2.
  for (auto [key, id] : {std::pair{Qt::Key_Return, kCmdOk}, std::pair{Qt::Key_Enter, kCmdOk},
                         std::pair{Qt::Key_Escape, kCmdCancel}}) {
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
      {QKeySequence(Qt::Key_Up), [](CMainDlg& d) { d.ChangeVolume(kVolumeStep); }},
      {QKeySequence(Qt::Key_Down), [](CMainDlg& d) { d.ChangeVolume(-kVolumeStep); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Right), [](CMainDlg& d) { d.PlayNext(); }},
  };
  for (const Key& k : keys) {
    auto* shortcut = new QShortcut(k.seq, this);
    shortcut->setContext(Qt::WindowShortcut);
    auto run = k.run;
    connect(shortcut, &QShortcut::activated, this, [this, run] {
      if (m_dlg) run(*m_dlg);
    });
  }
  m_spectrum->installEventFilter(this);
  setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint) & ~Qt::WindowMaximizeButtonHint);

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
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

CMainWindow::~CMainWindow() = default;

void CMainWindow::CenterWindow() {
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  adjustSize();
  setFixedSize(sizeHint());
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
    QAction* action = bar->addAction(Q(entries[i].text));
    uint32_t id = entries[i].id;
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
  InitIconResources();
  QIcon embedded;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    embedded.addFile(QStringLiteral(":/lyrabox/icons/lyrabox-%1.png").arg(size), QSize(size, size));
  // An installed theme icon wins, so the window matches the desktop entry.
  QIcon icon = QIcon::fromTheme(QStringLiteral("lyrabox"), embedded);
  setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
}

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
  m_list->setHeaderLabels({Q(title)});
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The column fills the list, and a path too long for it is cut on the left, so every
  // row shows its file name.
  m_list->header()->setStretchLastSection(true);
  m_list->setColumnWidth(0, width);
  m_list->setTextElideMode(Qt::ElideLeft);
}

void CMainWindow::AcceptDrops() { setAcceptDrops(true); }

void CMainWindow::ListAppend(const std::u16string& text) {
  auto* item = new QTreeWidgetItem(m_list);
  item->setText(0, Q(text));
  item->setToolTip(0, Q(text));
}

void CMainWindow::ListClear() {
  m_list->clear();
  m_playingRow = -1;
}

void CMainWindow::MarkPlaying(int32_t index) {
  QMetaObject::invokeMethod(this, [this, index] {
        if (m_destroyed) return;
        if (QTreeWidgetItem* old = m_list->topLevelItem(m_playingRow)) {
          QFont f = old->font(0);
          f.setBold(false);
          old->setFont(0, f);
          old->setIcon(0, QIcon());
        }
        m_playingRow = -1;
        if (QTreeWidgetItem* item = m_list->topLevelItem(index)) {
          QFont f = item->font(0);
          f.setBold(true);
          item->setFont(0, f);
          item->setIcon(0, style()->standardIcon(QStyle::SP_MediaPlay));
          m_playingRow = index;
        }
      }, Qt::QueuedConnection);
}

bool CMainWindow::IsListVisible() { return !m_list->isHidden(); }

void CMainWindow::ShowList(bool show) { m_list->setVisible(show); }

ViewRect CMainWindow::ListClientRect() { return {0, 0, m_list->width(), m_list->height()}; }

ViewRect CMainWindow::SpectrumClientRect() {
  return {0, 0, m_spectrum->width(), m_spectrum->height()};
}

void CMainWindow::MoveSpectrum(const ViewRect& r) {
  m_spectrum->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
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
  QString tip = Q(record.tip);
  QMetaObject::invokeMethod(this, [this, tip] {
        if (m_tray && !m_destroyed) m_tray->setToolTip(tip);
      }, Qt::QueuedConnection);
}

void CMainWindow::DeleteTray(const TrayIconData&) {
  if (m_tray) m_tray->hide();
}

bool CMainWindow::TrayAvailable() {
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
  if (m_warningSink) {
    m_warningSink(text, caption);
    return;
  }
  ShowWarningBox(this, text, caption);
}

std::optional<std::vector<std::u16string>> CMainWindow::OpenFiles() {
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  QString filters = Q(kTextMusicFilter) + QStringLiteral(";;") + Q(kTextAllFilter);
  QStringList files = QFileDialog::getOpenFileNames(owner, QString(), m_lastFolder, filters);
  if (files.isEmpty()) return std::nullopt;
  m_lastFolder = QFileInfo(files.front()).absolutePath();
  std::vector<std::u16string> out;
  for (const QString& f : files) out.push_back(f.toStdU16String());
  return out;
}

std::optional<std::u16string> CMainWindow::BrowseFolder() {
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  QString dir = QFileDialog::getExistingDirectory(owner, QString(), m_lastFolder,
                                                  QFileDialog::ShowDirsOnly);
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
  m_trayWatch->stop();
  showNormal();
  raise();
  activateWindow();
}

void CMainWindow::DestroyWindow() {
  m_destroyed = true;
  m_trayWatch->stop();
  hide();
}

void CMainWindow::Quit(int code) { QCoreApplication::exit(code); }

bool CMainWindow::IsOverList(const QPoint& pos) const {
  // The control the user sees under the cursor: the hidden playlist takes no drops.
  QWidget* child = childAt(pos);
  for (QWidget* w = child; w && w != this; w = w->parentWidget())
    if (w == m_list) return true;
  return false;
}

void CMainWindow::closeEvent(QCloseEvent* event) {
  if (m_dlg && !m_dlg->Closed()) m_dlg->OnCommand(kCmdCancel);
  event->accept();
}

void CMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) m_spectrum->UpdateVisible();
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
  if (event->mimeData()->hasUrls() && IsOverList(event->position().toPoint()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CMainWindow::dropEvent(QDropEvent* event) {
  bool over = IsOverList(event->position().toPoint());
  if (m_dlg && m_dlg->OnDrop(LocalPaths(event->mimeData()), over))
    event->acceptProposedAction();
  else
    event->ignore();
}

}  // namespace lyra
