/*
 * Drives one blocking WebSocket session to the hub on loopback. connectAndHello makes a fresh
 * Connection, connects over TCP, puts a receive time limit on the socket, does the WebSocket
 * handshake and then sends a "client.hello" envelope. Both the hello and ping go through
 * sendAndAwait, which writes one frame and reads frames until one carries the same id. nextId_
 * gives each request its own id, and close, also run by the destructor, sends a close frame and
 * drops the connection.
 */
#include "host/testing/extension_client.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace orvanta::testing {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

// Applied as SO_RCVTIMEO in connectAndHello, so each blocking read fails after this many seconds
// of silence.
constexpr int readLimitSeconds = 10;

// Every frame sent to the hub has this shape, addressed to "TarnlinkCore" and stamped with the
// current milliseconds since the epoch; it is kept compact so it goes out as one text message.
QByteArray envelope(const QString& id, const QString& type, const QString& source, const QJsonObject& payload) {
  const QJsonObject frame{{QStringLiteral("id"), id},
                          {QStringLiteral("type"), type},
                          {QStringLiteral("source"), source},
                          {QStringLiteral("target"), QStringLiteral("TarnlinkCore")},
                          {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()},
                          {QStringLiteral("payload"), payload}};
  return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

}  // namespace

struct ExtensionClient::Connection {
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  QString clientName;
};

ExtensionClient::ExtensionClient() = default;

ExtensionClient::~ExtensionClient() { close(); }

bool ExtensionClient::connectAndHello(quint16 port, const Identity& identity) {
  // A new call replaces any earlier connection, which is dropped without a close frame.
  connection_ = std::make_unique<Connection>();
  connection_->clientName = identity.clientName;
  boost::system::error_code error;
  tcp::socket& socket = connection_->ws.next_layer();
  socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port), error);
  if (error) return false;
  // Reads fail instead of hanging when the hub stays silent.
  const timeval limit{readLimitSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  connection_->ws.handshake("127.0.0.1:" + std::to_string(port), "/", error);
  if (error) return false;

  QJsonObject hello{{QStringLiteral("protocolName"), QStringLiteral("mirexa-tarnlink")},
                    {QStringLiteral("protocolVersion"), QStringLiteral("v1")},
                    {QStringLiteral("clientName"), identity.clientName},
                    {QStringLiteral("clientVersion"), identity.clientVersion},
                    {QStringLiteral("browser"), QStringLiteral("test")},
                    {QStringLiteral("capabilities"), QJsonArray::fromStringList(identity.capabilities)}};
  // Optional fields go in only when set, so an empty instanceId leaves the key out of the hello.
  if (!identity.instanceId.isEmpty()) hello.insert(QStringLiteral("instanceId"), identity.instanceId);
  if (!identity.instanceName.isEmpty()) hello.insert(QStringLiteral("instanceName"), identity.instanceName);
  // Ids count up across hello and ping on one client, so a first hello is "hello-1" and a ping
  // after it is "ping-2".
  const QString id = QStringLiteral("hello-%1").arg(++nextId_);
  return sendAndAwait(id, envelope(id, QStringLiteral("client.hello"), identity.clientName, hello));
}

bool ExtensionClient::ping() {
  // With no connection, because the client was never connected or has been closed, there is
  // nothing to send.
  if (!connection_) return false;
  const QString id = QStringLiteral("ping-%1").arg(++nextId_);
  return sendAndAwait(id, envelope(id, QStringLiteral("ping"), connection_->clientName, {}));
}

// Requires connection_. Frames whose id differs are read and dropped. A failed read, including one
// that hits the time limit, ends the wait with false, so the loop cannot spin forever on a silent
// hub.
bool ExtensionClient::sendAndAwait(const QString& id, const QByteArray& frame) {
  boost::system::error_code error;
  connection_->ws.text(true);
  const std::string bytes = frame.toStdString();
  connection_->ws.write(net::buffer(bytes), error);
  if (error) return false;
  for (;;) {
    boost::beast::flat_buffer buffer;
    connection_->ws.read(buffer, error);
    if (error) return false;
    const QJsonDocument answer =
        QJsonDocument::fromJson(QByteArray::fromStdString(boost::beast::buffers_to_string(buffer.data())));
    // Text that does not parse gives an empty object, whose missing id becomes "" and never equals
    // a real id.
    if (answer.object().value(QStringLiteral("id")).toString() == id) return true;
  }
}

void ExtensionClient::close() {
  if (!connection_) return;
  boost::system::error_code ignored;
  // A failed close is ignored, because the connection is dropped either way.
  connection_->ws.close(websocket::close_code::normal, ignored);
  connection_.reset();
}

}  // namespace orvanta::testing
