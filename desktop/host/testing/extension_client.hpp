#pragma once
// A small WebSocket client that plays one browser-extension instance against
// the real core: it connects, says hello, pings and leaves. Every call
// blocks, with a generous time limit on each read.

#include <QString>
#include <QStringList>

#include <memory>

namespace orvanta::testing {

class ExtensionClient {
public:
  struct Identity {
    QString clientName = QStringLiteral("wrenfold");
    QString instanceId;  // empty: the hello carries none
    QString instanceName;
    QString clientVersion = QStringLiteral("1.0.0");
    QStringList capabilities;
  };

  ExtensionClient();
  ~ExtensionClient();
  ExtensionClient(const ExtensionClient&) = delete;
  ExtensionClient& operator=(const ExtensionClient&) = delete;

  // Connects to the hub on 127.0.0.1:port and says hello; true once the
  // hub has acknowledged the hello.
  bool connectAndHello(quint16 port, const Identity& identity);
  // Sends a ping; true once its pong has come back.
  bool ping();
  // Closes the connection with a close frame.
  void close();

private:
  struct Connection;
  bool sendAndAwait(const QString& id, const QByteArray& frame);

  std::unique_ptr<Connection> connection_;
  int nextId_ = 0;
};

}  // namespace orvanta::testing
