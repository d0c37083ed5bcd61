#pragma once
// The process-wide notification centre: observers register for a name (and
// optionally one posting object); a post calls every matching observer
// synchronously on the posting thread, in the order they registered. An
// observer's registrations end when it is destroyed or removes them.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanta {

// Notification names used across the front end.
namespace notifications {
inline const QString restartWebSocketServer = QStringLiteral("RestartWebSocketServer");
inline const QString tarnlinkInstancesDidChange = QStringLiteral("TarnlinkInstancesDidChange");
inline const QString bridgeLoggerDidUpdate = QStringLiteral("BridgeLoggerDidUpdate");
inline const QString themeDidChange = QStringLiteral("ThemeDidChange");
inline const QString languageDidChange = QStringLiteral("LanguageDidChange");
}  // namespace notifications

struct Notification {
  QString name;
  const void* object = nullptr;  // the poster, when it names itself
  QVariantMap userInfo;
};

class NotificationCenter {
public:
  using Handler = std::function<void(const Notification&)>;

  // The one centre of the process.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls handler for every post of name; with a non-null object, only for
  // posts by that object. The registration lasts until observer is destroyed
  // or calls removeObserver.
  void addObserver(QObject* observer, const QString& name, Handler handler,
                   const void* object = nullptr);

  // Ends every registration of observer, or only those for name.
  void removeObserver(const QObject* observer);
  void removeObserver(const QObject* observer, const QString& name);

  // Delivers synchronously on the calling thread, in registration order. An
  // observer removed while a post is being delivered gets no further calls.
  void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

  // Number of registrations for name (all names when empty).
  int observerCount(const QString& name = {}) const;

private:
  struct Registration;

  void watchLifetime(QObject* observer);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  std::vector<const QObject*> watched_;
};

}  // namespace orvanta
