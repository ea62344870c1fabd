#include "app/LyraboxApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/Startup.h"
#include "engine/VOdor.h"
#include "platform/Text.h"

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
    CMainDlg dlg(window, CreateEngine);
    window.Attach(&dlg);
    if (dlg.OnInitDialog()) {
      window.show();
      AddTestFiles(dlg);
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
