#pragma once
// The instance lock's companion: the running player listens on a local socket beside
// its lock file, so that a second start (which only shows its warning) can bring the
// running window to the front. Only this user can connect; what is sent is ignored
// beyond "a second start happened".
#include <QObject>
#include <functional>

class QLocalServer;

namespace lyra {

class RaiseListener : public QObject {
 public:
  // Calls onRaise on the UI thread for every second start.
  explicit RaiseListener(std::function<void()> onRaise);
  ~RaiseListener() override;
  bool Listening() const;

 private:
  QLocalServer* server_;
  std::function<void()> onRaise_;
};

// From the second start: asks the running instance to show its window. Bounded wait.
bool RequestRaise();

// The socket's path: the instance lock's path with ".raise".
QString RaiseSocketPath();

}  // namespace lyra
