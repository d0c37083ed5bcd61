/*
 * Builds the helpers the panel tests share. A global test environment creates the process's logger
 * before any test runs. Instance records become the compact JSON the core answers with, their
 * times counted back from fixedNow(). FakeCoreDelegate ties a FakeCore to an AppDelegate and waits
 * out the global queue when it goes, DelegateRestarts forwards restart notifications to it, and
 * hoveredToolTip and showPage drive a widget through the event loop.
 */
#include "panels/testing/panels_fixture.hpp"

#include "host/bridge_logger.hpp"
#include "platform/global_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/event_loop.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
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
// gtest takes ownership of the released environment; registering it in a namespace-scope
// initializer puts it in place before the tests start.
[[maybe_unused]] ::testing::Environment* const sharedLoggerEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<SharedLoggerEnvironment>().release());

// RFC 3339 with milliseconds and the local offset, as the core writes it.
QString coreDate(double secondsAgo) {
  // Milliseconds are rounded, not truncated: 4 seconds ago is 4000 ms before fixedNow(), and
  // 0.0004 seconds ago is none.
  const QDateTime date = fixedNow().addMSecs(-static_cast<qint64>(std::llround(secondsAgo * 1000)));
  // Turning the local time into one at its own fixed offset makes the ISO text carry that numeric
  // offset, or Z when it is zero.
  return date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

const QList<InstanceRecord>& sampleInstances() {
  static const QList<InstanceRecord> records{
      {.instanceId = "a3f9c2e1-77b4-4c1e-9d2a-5b8e6f1c0d93", .instanceName = "Work profile", .lastSeenSecondsAgo = 4},
      {.clientName = "cobaltfin", .instanceId = "cf-2", .clientVersion = "2.3.1", .lastSeenSecondsAgo = 420},
      {.instanceId = "tmp-5d1f0b8a-2c3e-4f5a-8b9c-0d1e2f3a4b5c",
       .instanceName = "",
       .clientVersion = "",
       .lastSeenSecondsAgo = 90000,
       .isTemporary = true},
  };
  return records;
}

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
    // An unset optional leaves the key out, while the third sample's empty name still writes the
    // key with an empty value.
    if (record.instanceName) object.insert("instanceName", *record.instanceName);
    if (record.xScreenName) object.insert("xScreenName", *record.xScreenName);
    array.append(object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// core is declared before delegate, so it is built first and the delegate is handed a constructed
// core; swapping the two members would break that.
FakeCoreDelegate::FakeCoreDelegate() : delegate(core, BridgeLogger::shared()) {}

FakeCoreDelegate::~FakeCoreDelegate() {
  // Fetches the pages started on the global queue may still use the stand-in
  // core.
  waitForGlobalQueue();
}

DelegateRestarts::DelegateRestarts(AppDelegate& delegate) {
  // The lambda keeps a reference to delegate, so the delegate must outlive this observer; the
  // count rises before the restart runs.
  NotificationCenter::defaultCenter().addObserver(this, notifications::restartWebSocketServer,
                                                  [this, &delegate](const Notification&) {
                                                    ++restarts_;
                                                    delegate.restartWebSocketServer();
                                                  });
}

QString hoveredToolTip(QWidget* widget) {
  // A tooltip help event at the widget's point (1, 1), sent synchronously, so a widget that sets
  // its tooltip on hover has done so by the next line.
  QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
  QCoreApplication::sendEvent(widget, &hover);
  // Hides whatever tooltip the event showed, leaving only the property to read.
  QToolTip::hideText();
  return widget->toolTip();
}

void showPage(QWidget* page, int width, int height) {
  page->resize(width, height);
  page->show();
  (void)QTest::qWaitForWindowExposed(page);
  drainEvents();
}

}  // namespace orvanta::testing
