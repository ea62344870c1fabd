#include "app/LyraboxApp.h"

#include <QApplication>
#include <QMetaObject>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "app/AppTexts.h"
#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/CommandLine.h"
#include "app/MprisService.h"
#include "app/PlayerState.h"
#include "app/RaiseChannel.h"
#include "app/ShutdownGuard.h"
#include "app/StateKeeper.h"
#include "app/Startup.h"
#include "app/Translations.h"
#include "engine/VOdor.h"
#include "platform/Text.h"

namespace lyra {
namespace {

// How long a second start waits for the running player to take its files.
constexpr int kHandOverMs = 900;

std::string WorkingFolder() {
  std::string cwd(4096, '\0');
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return "/";
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return cwd;
}

}  // namespace

int RunLyrabox(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  // Where warnings go: a modal box, or stderr with --no-box.
  WarningSink warningSink;
  if (line.noBox) {
    warningSink = [](const std::u16string& text, const std::u16string& caption) {
      std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
    };
  }
  const StartSwitch start = StartSwitchOf(line);
  // Files and folders to add: every name that can be read, the rest reported.
  std::vector<ListFeed::Entry> entries;
  const bool named = start == StartSwitch::None && !line.arguments.empty();
  if (named) {
    std::vector<std::string> skipped;
    entries = ResolveStartArguments(line.arguments, WorkingFolder(), skipped);
    for (const std::string& s : skipped) std::fprintf(stderr, "%s\n", s.c_str());
  }

  InstanceLock lock;
  if (lock.Acquire() == InstanceLock::Result::AlreadyRunning) {
    if (named) {
      // Handed to the running player, which adds them, plays the first and comes up.
      QCoreApplication app(argc, argv);
      if (HandOver(EncodeHandOver(entries), kHandOverMs)) return 0;
      std::fprintf(stderr, "lyrabox: the running player did not answer; nothing was added\n");
      return 1;
    }
    QApplication app(argc, argv);
    auto translations = InstallQtTranslations();
    if (warningSink)
      warningSink(kTextAlreadyRunning, kTextAlreadyRunningCaption);
    else
      ShowWarningBox(nullptr, kTextAlreadyRunning, kTextAlreadyRunningCaption);
    HandOver(EncodeHandOver({}), kHandOverMs);
    return 0;
  }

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
    PlayerStateStore store;
    const SavedPlayer saved = store.Load();
    CMainWindow window;
    window.SetWarningSink(warningSink);
    CMainDlg dlg(window, CreateEngine);
    window.Attach(&dlg);
    StateKeeper::Restore(saved, dlg, window);
    dlg.AddStartEntries(std::move(entries));
    RaiseListener raise([&window, &dlg](std::vector<ListFeed::Entry> handed) {
      if (!handed.empty()) dlg.AddEntries(std::move(handed), true);
      window.ShowNormal();
    });
    if (dlg.OnInitDialog()) {
      StateKeeper::RestoreWindow(saved, window);
      window.show();
      StateKeeper keeper(dlg, window, store);
      MprisService mpris(dlg, window);
      guard.SetDescriber([&dlg] { return dlg.ShutdownProgress(); });
      termination.Start([&guard, &window, &dlg](int) {
        guard.Arm();
        QMetaObject::invokeMethod(&window, [&dlg] { dlg.OnCommand(kCmdCancel); },
                                  Qt::QueuedConnection);
      });
      rc = QApplication::exec();
      guard.SetStage("the list to be saved");
      guard.Arm();
      keeper.SaveAtQuit();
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
