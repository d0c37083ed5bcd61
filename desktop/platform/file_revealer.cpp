/*
 * Reveals a file by first asking the freedesktop FileManager1 service on the session D-Bus to show
 * it selected. When that call gets no proper reply, or D-Bus support is not built in, it opens the
 * file's folder through QDesktopServices instead.
 */
#include "platform/file_revealer.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#if defined(ORVANTA_HAVE_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace orvanta {
namespace {

bool showItemsOverDBus(const QString& filePath) {
#if defined(ORVANTA_HAVE_DBUS)
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of file URIs and a startup id string, which is passed empty here.
  call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
  // The call blocks for at most 2000 ms. A timeout or an error reply is not a ReplyMessage, so the
  // folder is opened instead.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
#else
  (void)filePath;
  return false;
#endif
}

}  // namespace

void DesktopFileRevealer::reveal(const QString& filePath) {
  if (showItemsOverDBus(filePath)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

}  // namespace orvanta
