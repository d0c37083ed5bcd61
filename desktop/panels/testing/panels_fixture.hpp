#pragma once
// What the panels' tests share: a published application delegate over a
// stand-in core (so the pages fetch the instance list a test sets), instance
// records as the core writes them, a fixed clock, and pages shown in a
// window of their own.

#include "app/app_delegate.hpp"
#include "host/instances_fetcher.hpp"
#include "host/testing/fake_core.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <ostream>

class QWidget;

// Texts in test failures as their UTF-8 characters.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace orvanta::testing {

// A moment with whole seconds, in the local zone, that the cards are built at.
inline QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), QTimeZone::systemTimeZone()); }

// One instance as the core lists it; times are seconds before fixedNow().
struct InstanceRecord {
  QString clientName = QStringLiteral("wrenfold");
  QString instanceId = QStringLiteral("inst-1");
  std::optional<QString> instanceName;
  QString clientVersion = QStringLiteral("1.0.0");
  double connectedSecondsAgo = 3600;
  double lastSeenSecondsAgo = 5;
  std::optional<QString> xScreenName;
  bool isTemporary = false;
};

// Three instances for pictures: an active one with a name and a long id, an
// idle one of another client, and a temporary one seen a day ago without a
// version.
const QList<InstanceRecord>& sampleInstances();

// The JSON array the core's TarnlinkGetInstancesJSON answers for records.
QByteArray instancesJson(const QList<InstanceRecord>& records);

// The application delegate of the test, over a stand-in core whose instance
// list the test sets, logging through the process's logger; the pages a test
// builds are handed its service manager (coreServer()) or the manager's
// instance fetcher (instances()). Its launch is not run (it would open the
// main window): restarts are passed to it by DelegateRestarts.
class FakeCoreDelegate {
public:
  FakeCoreDelegate();
  ~FakeCoreDelegate();
  FakeCoreDelegate(const FakeCoreDelegate&) = delete;
  FakeCoreDelegate& operator=(const FakeCoreDelegate&) = delete;

  TarnlinkCoreManager* coreServer() { return &delegate.coreServer(); }
  std::shared_ptr<InstancesFetcher> instances() { return delegate.coreServer().instancesFetcher(); }

  FakeCore core;
  AppDelegate delegate;
};

// Hands every "RestartWebSocketServer" to the delegate's own restart, as its
// launch arranges, and counts them.
class DelegateRestarts : public QObject {
public:
  explicit DelegateRestarts(AppDelegate& delegate);
  int restarts() const { return restarts_; }

private:
  int restarts_ = 0;
};

// Shows page at size in a window of its own (offscreen) and lets it lay
// itself out.
void showPage(QWidget* page, int width, int height);

// The tooltip widget shows when the pointer rests on it (some widgets make
// theirs only then).
QString hoveredToolTip(QWidget* widget);

}  // namespace orvanta::testing
