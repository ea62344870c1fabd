/*
 * Lets a second start wake the running player over a local socket. RaiseListener serves the socket
 * and RequestRaise connects to it; the connection itself is the message, so the bytes sent are
 * never read.
 */
#include "app/RaiseChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "app/Startup.h"

namespace lyra {

QString RaiseSocketPath() { return QString::fromStdString(InstanceLock::LockPath() + ".raise"); }

RaiseListener::RaiseListener(std::function<void()> onRaise)
    : server_(new QLocalServer(this)), onRaise_(std::move(onRaise)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = RaiseSocketPath();
  // We hold the instance lock, so a socket left there is a dead instance's.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      // Connected before the disconnect below, which may emit the signal at once; the peer would
      // otherwise stay until the server goes.
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      peer->disconnectFromServer();
      if (onRaise_) onRaise_();
    }
  });
}

RaiseListener::~RaiseListener() {
  if (server_->isListening()) {
    server_->close();
    QLocalServer::removeServer(RaiseSocketPath());
  }
}

bool RaiseListener::Listening() const { return server_->isListening(); }

bool RequestRaise() {
  QLocalSocket socket;
  socket.connectToServer(RaiseSocketPath());
  // No connection within 500 ms gives false; once connected the result is true, even if the write
  // does not finish.
  if (!socket.waitForConnected(500)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(500);
  socket.disconnectFromServer();
  return true;
}

}  // namespace lyra
