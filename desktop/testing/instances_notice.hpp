#pragma once
// The instance list as the core manager's poll announces it: the notice
// "TarnlinkInstancesDidChange" with the list under the user-info key
// "instances", for pages to show without a core.

#include "host/tarnlink_core_manager.hpp"
#include "platform/global_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/event_loop.hpp"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

namespace orvanta::testing {

// Wrenfold instances with the given ids and name, connected ten minutes ago
// and last seen lastSeenSecondsAgo seconds ago. A fetch a page started
// before (showing it starts one) lands first, so it cannot replace the list.
inline void announceInstances(const QStringList& ids, const QString& name, qint64 lastSeenSecondsAgo) {
  waitForGlobalQueue();
  drainEvents();
  QList<TarnlinkCoreManager::InstanceSnapshot> instances;
  for (const QString& id : ids) {
    TarnlinkCoreManager::InstanceSnapshot instance;
    instance.clientName = QStringLiteral("wrenfold");
    instance.instanceId = id;
    instance.instanceName = name;
    instance.clientVersion = QStringLiteral("1.2.0");
    instance.connectedAt = QDateTime::currentDateTime().addSecs(-600);
    instance.lastSeenAt = QDateTime::currentDateTime().addSecs(-lastSeenSecondsAgo);
    instances.append(instance);
  }
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
}

}  // namespace orvanta::testing
