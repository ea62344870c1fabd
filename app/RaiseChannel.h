#pragma once
// The instance lock's companion: the running player listens on a local socket beside
// its lock file, so that a second start can hand it files and folders to add and play
// (CommandLine.h's message), or only bring its window to the front. Only this user can
// connect.
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/ListFeed.h"

class QLocalServer;

namespace lyra {

class RaiseListener : public QObject {
 public:
  // Calls onMessage on the UI thread for every second start, with the entries it handed
  // over (none: only raise the window).
  explicit RaiseListener(std::function<void(std::vector<ListFeed::Entry>)> onMessage);
  ~RaiseListener() override;

 private:
  friend struct RaiseListenerProbe;  // tests/app/AppProbes.h

  QLocalServer* server_;
  std::function<void(std::vector<ListFeed::Entry>)> onMessage_;
};

// From the second start: sends message (EncodeHandOver) to the running instance and
// waits until it has taken it. Retries the connection while the running instance may
// still be starting; the whole is bounded by timeoutMs. False when nobody took it.
bool HandOver(const std::string& message, int timeoutMs);

// The socket's path: the instance lock's path with ".raise".
QString RaiseSocketPath();

}  // namespace lyra
