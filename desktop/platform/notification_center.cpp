/*
 * Keeps registrations in a mutex-guarded list of shared records. A post copies the matching
 * records under the lock and calls their handlers after releasing it, so a handler may add or
 * remove observers without deadlocking. Removal both erases a record and clears its active flag,
 * which stops a copy already taken by a post from being called. Each observer's destroyed signal
 * is connected only once, tracked in watched_, and removes all of its registrations.
 */
#include "platform/notification_center.hpp"

#include <algorithm>
#include <atomic>

namespace orvanta {

struct NotificationCenter::Registration {
  const QObject* observer;
  QString name;
  const void* object;
  Handler handler;
  // Atomic because removal may clear it on one thread while a post reads it on another.
  std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may leave while the process is ending.
  static auto* center = std::make_unique<NotificationCenter>().release();
  return *center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, Handler handler,
                                     const void* object) {
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->name = name;
  registration->object = object;
  registration->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(registration));
  }
  watchLifetime(observer);
}

void NotificationCenter::watchLifetime(QObject* observer) {
  {
    std::lock_guard lock(mutex_);
    // An observer with several registrations gets a single destroyed connection.
    if (std::find(watched_.begin(), watched_.end(), observer) != watched_.end()) return;
    watched_.push_back(observer);
  }
  // No context object is given, so the slot runs directly on the emitting thread. removeObserver
  // is called before this slot takes the lock because it locks mutex_ itself.
  QObject::connect(observer, &QObject::destroyed, [this, observer] {
    removeObserver(observer);
    std::lock_guard lock(mutex_);
    std::erase(watched_, observer);
  });
}

void NotificationCenter::removeObserver(const QObject* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [observer](const auto& registration) {
    if (registration->observer != observer) return false;
    registration->active = false;
    return true;
  });
}

void NotificationCenter::removeObserver(const QObject* observer, const QString& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [observer, &name](const auto& registration) {
    if (registration->observer != observer || registration->name != name) return false;
    registration->active = false;
    return true;
  });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& registration : registrations_) {
      // A registration with a null object matches posts from any poster; otherwise the two
      // pointers must be equal.
      if (registration->name == name && (registration->object == nullptr || registration->object == object)) {
        matching.push_back(registration);
      }
    }
  }
  // Built once, after the lock is released, and passed by reference to every handler.
  const Notification notification{name, object, userInfo};
  for (const auto& registration : matching) {
    if (registration->active) registration->handler(notification);
  }
}

int NotificationCenter::observerCount(const QString& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(registrations_.begin(), registrations_.end(), [&name](const auto& r) {
    return name.isEmpty() || r->name == name;
  }));
}

}  // namespace orvanta
