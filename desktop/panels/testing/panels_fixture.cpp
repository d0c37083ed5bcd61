#include "panels/testing/panels_fixture.hpp"

#include "host/bridge_logger.hpp"
#include "platform/notification_center.hpp"
#include "testing/event_loop.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <cmath>

namespace orvanta::testing {
namespace {

// The process's logger lives in the test program's own home: made before
// the first test, whose home (and any later one) goes away with the test.
class SharedLoggerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { BridgeLogger::shared(); }
};
[[maybe_unused]] ::testing::Environment* const sharedLoggerEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<SharedLoggerEnvironment>().release());

// RFC 3339 with milliseconds and the local offset, as the core writes it.
QString coreDate(double secondsAgo) {
  const QDateTime date = fixedNow().addMSecs(-static_cast<qint64>(std::llround(secondsAgo * 1000)));
  return date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

QByteArray instancesJson(const QList<InstanceRecord>& records) {
  QJsonArray array;
  for (const InstanceRecord& record : records) {
    QJsonObject object{{"clientName", record.clientName},
                       {"instanceId", record.instanceId},
                       {"clientVersion", record.clientVersion},
                       {"capabilities", QJsonArray{"tabs"}},
                       {"connectedAt", coreDate(record.connectedSecondsAgo)},
                       {"lastSeenAt", coreDate(record.lastSeenSecondsAgo)},
                       {"isTemporary", record.isTemporary}};
    if (record.instanceName) object.insert("instanceName", *record.instanceName);
    if (record.xScreenName) object.insert("xScreenName", *record.xScreenName);
    array.append(object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

PublishedDelegate::PublishedDelegate() : delegate(core, log.appender()) { AppDelegate::setShared(&delegate); }

PublishedDelegate::~PublishedDelegate() {
  AppDelegate::setShared(nullptr);
  // Fetches the pages started on the global pool may still use the delegate.
  QThreadPool::globalInstance()->waitForDone();
}

RestartLikeTheDelegate::RestartLikeTheDelegate(TarnlinkCoreManager& manager) {
  NotificationCenter::defaultCenter().addObserver(this, notifications::restartWebSocketServer,
                                                  [this, &manager](const Notification&) {
                                                    ++restarts_;
                                                    manager.stop([&manager] { manager.start(); });
                                                  });
}

void showPage(QWidget* page, int width, int height) {
  page->resize(width, height);
  page->show();
  (void)QTest::qWaitForWindowExposed(page);
  drainEvents();
}

}  // namespace orvanta::testing
