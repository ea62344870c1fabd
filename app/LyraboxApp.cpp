#include "app/LyraboxApp.h"

#include <QApplication>
#include <QMetaObject>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/MprisService.h"
#include "app/RaiseChannel.h"
#include "app/ShutdownGuard.h"
#include "app/Startup.h"
#include "app/Translations.h"
#include "engine/VOdor.h"

namespace lyra {

int RunLyrabox(int argc, char** argv, const LaunchOptions& options) {
  InstanceLock lock;
  if (lock.Acquire() == InstanceLock::Result::AlreadyRunning) {
    QApplication app(argc, argv);
    auto translations = InstallQtTranslations();
    if (options.warningSink)
      options.warningSink(kTextAlreadyRunning, kTextAlreadyRunningCaption);
    else
      ShowWarningBox(nullptr, kTextAlreadyRunning, kTextAlreadyRunningCaption);
    RequestRaise();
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
  auto translations = InstallQtTranslations();
  QApplication::setApplicationName(QStringLiteral("Lyrabox"));
  QApplication::setApplicationVersion(QStringLiteral(LYRA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("lyrabox"));
  // Hiding to the tray and closing dialogs must not end the program; only close does.
  QApplication::setQuitOnLastWindowClosed(false);

  int rc = 0;
  {
    CMainWindow window;
    window.SetWarningSink(options.warningSink);
    CMainDlg dlg(window, CreateEngine);
    window.Attach(&dlg);
    RaiseListener raise([&window] { window.ShowNormal(); });
    if (dlg.OnInitDialog()) {
      window.show();
      for (const std::u16string& path : options.startFiles) dlg.AppendItem(path);
      MprisService mpris(dlg, window);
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
    // The dialog goes at the end of this block: from here the guard says its own words.
    guard.SetDescriber(nullptr);
    guard.SetStage("the window to be taken down");
    window.Detach();
  }
  guard.SetStage("the toolkit to close");
  return rc;
}

}  // namespace lyra
