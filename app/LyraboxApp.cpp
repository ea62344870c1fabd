#include "app/LyraboxApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/Startup.h"
#include "engine/VOdor.h"

namespace lyra {
namespace {

// SIGTERM and SIGINT arrive as readable data on a descriptor the event loop watches, so
// they end the program in order (tray icon removed, driver joined). Blocked here, before
// any thread exists, so that every later thread inherits the mask.
class TerminationSignals {
 public:
  TerminationSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &set_, nullptr) != 0) return;
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);  // keep the default action
  }
  ~TerminationSignals() {
    if (fd_ >= 0) close(fd_);
  }
  // Calls onSignal from the event loop for each signal.
  template <typename F>
  void Watch(QObject* context, F onSignal) {
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context, [this, onSignal] {
      signalfd_siginfo info;
      while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) onSignal();
    });
  }
  void StopWatching() { notifier_.reset(); }

 private:
  sigset_t set_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int RunLyrabox(int argc, char** argv, const LaunchOptions& options) {
  InstanceLock lock;
  if (lock.Acquire() == InstanceLock::Result::AlreadyRunning) {
    QApplication app(argc, argv);
    if (options.warningSink)
      options.warningSink(kTextAlreadyRunning, kTextAlreadyRunningCaption);
    else
      ShowWarningBox(nullptr, kTextAlreadyRunning, kTextAlreadyRunningCaption);
    return 0;
  }

  const StartSwitch start = ScanSwitches(JoinArguments(argc, argv));
  if (start == StartSwitch::RegServer || start == StartSwitch::UnregServer)
    return 0;  // nothing to register on this system

  // Before the first thread of the program starts.
  TerminationSignals termination;
  if (start == StartSwitch::Automation || start == StartSwitch::Embedding) {
    // No window: the loop runs until SIGTERM or SIGINT.
    QCoreApplication app(argc, argv);
    termination.Watch(&app, [] { QCoreApplication::exit(0); });
    int rc = QCoreApplication::exec();
    termination.StopWatching();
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
    window.SetWarningSink(options.warningSink);
    CMainDlg dlg(window, CreateEngine);
    window.Attach(&dlg);
    if (dlg.OnInitDialog()) {
      window.show();
      for (const std::u16string& path : options.startFiles) dlg.AppendItem(path);
      termination.Watch(&window, [&dlg] { dlg.OnCommand(kCmdCancel); });
      rc = QApplication::exec();
      termination.StopWatching();
    }
    // The driver ends and is joined before the window and the dialog go away.
    dlg.Shutdown();
    window.Detach();
  }
  return rc;
}

}  // namespace lyra
