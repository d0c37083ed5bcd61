/*
 * Decides whether this process is the one running copy and, if not, hands off to the copy that is.
 * claim() tries the lock without waiting. The holder calls listen(), which opens a local server
 * that only this user can reach, and emits activateRequested for each "activate" line a client
 * sends. A copy that finds the lock held by a live process connects and writes that line again and
 * again until it succeeds or handOffTimeoutMs passes. lock_ is built from paths_, so paths_ must
 * stay declared before it.
 */
#include "app/single_instance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace orvanta {
namespace {

// The receiver compares whole lines, newline included, so "activate" with no line feed never
// matches.
const QByteArray activateRequest = QByteArrayLiteral("activate\n");
// Each attempt waits up to this long to connect, and again for each write wait. With the 50 ms
// pause, an attempt that times out costs about 250 ms, which gives roughly 8 attempts in 2000 ms.
constexpr int connectWaitMs = 200;
constexpr int retryPauseMs = 50;

}  // namespace

SingleInstance::Paths SingleInstance::defaultPaths() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  Paths paths{runtime + QStringLiteral("/orvanta.lock"), runtime + QStringLiteral("/orvanta.sock")};
  // The limit counts encoded bytes. A 100-byte runtime path plus "/orvanta.sock" (13 bytes) makes
  // 113 bytes, which is over 107. getuid keeps users apart in the shared temporary folder, while
  // the lock file stays in the runtime folder.
  if (QFile::encodeName(paths.socket).size() > maxSocketPathBytes) {
    paths.socket = QDir::tempPath() + QStringLiteral("/orvanta-%1.sock").arg(::getuid());
  }
  return paths;
}

SingleInstance::SingleInstance(Paths paths, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), lock_(paths_.lockFile) {
  // Never taken for stale by its age: only a lock whose process has gone is.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  // Closing the server removes its socket file.
  server_.reset();
}

SingleInstance::Role SingleInstance::claim() {
  // With no wait, claim never blocks. Only the lock holder listens, so two copies that start
  // together cannot both serve.
  if (lock_.tryLock(0)) {
    listen();
    return Role::running;
  }
  // Any error but LockFailedError, such as a missing folder, leads here. The copy runs without
  // listening, so isListening() is false.
  if (lock_.error() != QLockFile::LockFailedError) {
    qWarning("Orvanta: cannot use the lock file %s; not checking for another running copy",
             qPrintable(paths_.lockFile));
    return Role::running;
  }
  return askRunningCopyToActivate() ? Role::handedOff : Role::unreachable;
}

void SingleInstance::listen() {
  // Paths may be passed in directly rather than from defaultPaths, so the length is checked again
  // here. If it is too long, the copy runs but later copies end up unreachable.
  if (QFile::encodeName(paths_.socket).size() > maxSocketPathBytes) {
    qWarning("Orvanta: the socket path %s is too long; other copies cannot reach this one",
             qPrintable(paths_.socket));
    return;
  }
  // A socket left by a copy that ended without closing it.
  QLocalServer::removeServer(paths_.socket);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, [this] { acceptConnections(); });
  // A failed listen only warns: the role stays running and isListening() reports false.
  if (!server_->listen(paths_.socket)) {
    qWarning("Orvanta: cannot listen on %s: %s", qPrintable(paths_.socket), qPrintable(server_->errorString()));
  }
}

void SingleInstance::acceptConnections() {
  // Several clients may be queued behind one newConnection signal, so the loop takes every pending
  // one.
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
      // Only complete lines are read. A partial line waits for more data, and any other line is
      // dropped.
      while (connection->canReadLine()) {
        if (connection->readLine() == activateRequest) emit activateRequested();
      }
    });
  }
}

bool SingleInstance::askRunningCopyToActivate() {
  const QDeadlineTimer deadline(handOffTimeoutMs);
  do {
    // A fresh socket for each attempt keeps a failed connect from carrying into the next one.
    QLocalSocket socket;
    socket.connectToServer(paths_.socket);
    if (socket.waitForConnected(connectWaitMs)) {
      socket.write(activateRequest);
      while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(connectWaitMs)) {
      }
      // Success means every byte left this socket's buffer, not that the running copy has read it.
      const bool sent = socket.bytesToWrite() == 0;
      socket.disconnectFromServer();
      if (sent) return true;
    }
    // The pause also follows a connect or write that failed. The deadline is checked only after
    // it, so the total can overrun by one attempt.
    QThread::msleep(retryPauseMs);
  } while (!deadline.hasExpired());
  return false;
}

}  // namespace orvanta
