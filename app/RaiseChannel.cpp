/*
 * Carries one message from a second start to the running player over a local socket and confirms
 * it. HandOver connects, sends and waits for kTaken; RaiseListener gathers the bytes of each
 * connection until DecodeHandOver accepts them, answers, and passes the entries to its callback.
 * Both sides find each other through RaiseSocketPath.
 */
#include "app/RaiseChannel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "app/CommandLine.h"
#include "app/Startup.h"

namespace lyra {
namespace {

constexpr qint64 kMaxMessage = 64 << 20;  // far beyond any command line
constexpr char kTaken[] = "ok\n";

}  // namespace

QString RaiseSocketPath() { return QString::fromStdString(InstanceLock::LockPath() + ".raise"); }

RaiseListener::RaiseListener(std::function<void(std::vector<ListFeed::Entry>)> onMessage)
    : server_(new QLocalServer(this)), onMessage_(std::move(onMessage)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = RaiseSocketPath();
  // We hold the instance lock, so a socket left there is a dead instance's.
  QLocalServer::removeServer(path);
  // On failure the object stays alive but receives nothing, and the destructor leaves the socket
  // path alone.
  if (!server_->listen(path)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      // A message may arrive in several pieces, so each connection has its own buffer, which lives
      // until its socket object is destroyed.
      auto* buffer = new QByteArray;
      connect(peer, &QObject::destroyed, [buffer] { delete buffer; });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer] {
        buffer->append(peer->readAll());
        if (buffer->size() > kMaxMessage) {
          peer->abort();
          return;
        }
        // Taken once it is whole; a broken one is never taken and goes with its peer.
        std::optional<std::vector<ListFeed::Entry>> entries = DecodeHandOver(
            std::string_view(buffer->constData(), static_cast<size_t>(buffer->size())));
        if (!entries) return;
        buffer->clear();
        // One connection carries one message: bytes that arrive after it no longer reach this
        // handler.
        disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
        peer->write(kTaken);
        peer->flush();
        peer->disconnectFromServer();
        // The callback runs after the reply has been flushed, so the sender's wait does not
        // include the time the callback takes.
        if (onMessage_) onMessage_(std::move(*entries));
      });
    }
  });
}

RaiseListener::~RaiseListener() {
  if (server_->isListening()) {
    server_->close();
    QLocalServer::removeServer(RaiseSocketPath());
  }
}

bool HandOver(const std::string& message, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(RaiseSocketPath());
    // The wait is at least 1 ms, so a connection is tried even when no time is left.
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      socket.write(message.data(), static_cast<qint64>(message.size()));
      QByteArray reply;
      // The newline in kTaken ends the wait. The short 50 ms waits let the loop check the deadline
      // and notice a peer that has closed without answering.
      while (!reply.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(50);
        if (socket.waitForReadyRead(50)) reply += socket.readAll();
        if (socket.state() == QLocalSocket::UnconnectedState && !socket.bytesAvailable()) break;
      }
      reply += socket.readAll();
      if (reply.startsWith(kTaken)) return true;
    }
    // The running player may not listen yet (it holds the lock from its first moment).
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

}  // namespace lyra
