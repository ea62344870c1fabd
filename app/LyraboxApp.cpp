#include "app/LyraboxApp.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdlib>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/ShutdownGuard.h"
#include "app/Startup.h"
#include "engine/VOdor.h"
#include "platform/Text.h"

namespace lyra {
namespace {

// Test hook: LYRABOX_TEST_FILES holds paths, one a line, added to the playlist at start
// as the add-music command adds them. For runs without a user (tests, screenshots).
void AddTestFiles(CMainDlg& dlg) {
  const char* files = std::getenv("LYRABOX_TEST_FILES");
  if (!files) return;
  std::string all(files);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    if (end > pos) dlg.AppendItem(Utf8ToUtf16(all.substr(pos, end - pos)));
    pos = end + 1;
  }
}

}  // namespace

int RunLyrabox(int argc, char** argv) {
  InstanceLock lock;
  if (lock.Acquire() == InstanceLock::Result::AlreadyRunning) {
    QApplication app(argc, argv);
    ShowWarningBox(nullptr, kTextAlreadyRunning, kTextAlreadyRunningCaption);
    return 0;
  }

  const StartSwitch start = ScanSwitches(JoinArguments(argc, argv));
  if (start == StartSwitch::RegServer || start == StartSwitch::UnregServer)
    return 0;  // nothing to register on this system

  // Before the first thread of the program starts. A signal arms the guard at once and
  // asks the event loop to close: the loop ends the program in order (tray icon removed,
  // driver joined) when it can, the guard when it cannot within its bound.
  TerminationSignals termination;
  ShutdownGuard guard;
  if (start == StartSwitch::Automation || start == StartSwitch::Embedding) {
    // No window: the loop runs until SIGTERM or SIGINT.
    QCoreApplication app(argc, argv);
    termination.Start([&guard, &app](int) {
      guard.SetStage("the event loop to end");
      guard.Arm();
      QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    int rc = QCoreApplication::exec();
    termination.Stop();
    guard.Disarm();
    return rc;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lyrabox"));
  QApplication::setApplicationVersion(QStringLiteral(LYRA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("lyrabox"));
  // Hiding to the tray and closing dialogs must not end the program; only close does.
  QApplication::setQuitOnLastWindowClosed(false);

  int rc = 0;
  {
    CMainWindow window;
    CMainDlg dlg(window, CreateEngine);
    window.Attach(&dlg);
    if (dlg.OnInitDialog()) {
      window.show();
      AddTestFiles(dlg);
      guard.SetDescriber([&dlg] { return dlg.ShutdownProgress(); });
      termination.Start([&guard, &window, &dlg](int) {
        guard.Arm();
        QMetaObject::invokeMethod(&window, [&dlg] { dlg.OnCommand(kCmdCancel); },
                                  Qt::QueuedConnection);
      });
      rc = QApplication::exec();
    }
    // However the loop ended (close, Escape, the tray's quit, a signal), the rest of the
    // way is bounded. The driver ends and is joined before the window and the dialog go.
    guard.Arm();
    termination.Stop();
    dlg.Shutdown();
    window.Detach();
  }
  guard.SetDescriber(nullptr);
  guard.SetStage("the toolkit to close");
  return rc;
}

}  // namespace lyra
