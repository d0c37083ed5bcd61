// The application delegate at work: the launch sequence and its order, the
// status item's clicks and tooltip, the main window it opens, the
// maintenance timer, restarts of the core and quitting. The platform's status
// item and activation policy are recording fakes; the core is a fake, except
// where the real one is named.
//
// These tests open the main window, so Qt paints it, partly on its own
// thread pool; they stay out of the ThreadSanitizer run (Qt is not built for
// it, so its hand-offs to the pool look like races).

#include "app/app_delegate.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/fake_core.hpp"
#include "host/testing/ports.hpp"
#include "panels/custom_alert.hpp"
#include "panels/settings_view_controller.hpp"
#include "platform/folders.hpp"
#include "platform/settings_store.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "shell/sidebar_bottom_button.hpp"
#include "shell/sidebar_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "testing/unreadable_file.hpp"
#include "ui/language_manager.hpp"
#include "ui/symbol_image.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {
namespace {

using testing::drainEvents;
using testing::FakePlatform;
using testing::FakeTrayHost;
using testing::RecordedActivationPolicy;
using testing::spinUntil;

const QString releaseBundle = QStringLiteral("/opt/Orvanta.app");

// One loopback address a service, on three ports from `first`.
BridgeConfig loopbackConfigFrom(int first) {
  return {ServiceConfig{{ListenAddress{"127.0.0.1", first, true}}},
          ServiceConfig{{ListenAddress{"127.0.0.1", first + 1, true}}},
          ServiceConfig{{ListenAddress{"127.0.0.1", first + 2, true}}}};
}

// What the core says of its listeners on the default addresses.
const QStringList defaultListeningLines{"[WS] listening on 127.0.0.1:10086", "[WS] listening on 127.0.0.1:10087",
                                        "[REST] listening on 127.0.0.1:10088"};

// A fake core that also writes its start and stop calls into a shared record.
class RecordingCore : public testing::FakeCore {
public:
  explicit RecordingCore(QStringList& record) : record_(record) {}
  int start(int a, int b) override {
    record_.append(QStringLiteral("core start"));
    return FakeCore::start(a, b);
  }
  void stop() override {
    record_.append(QStringLiteral("core stop"));
    FakeCore::stop();
  }

private:
  QStringList& record_;
};

// An activation policy that writes its calls into the shared record.
class RecordingPolicy : public RecordedActivationPolicy {
public:
  explicit RecordingPolicy(QStringList& record) : record_(record) {}
  void set(ActivationPolicyKind policy) override {
    RecordedActivationPolicy::set(policy);
    record_.append(calls().last());
  }
  void activateIgnoringOtherApps() override {
    RecordedActivationPolicy::activateIgnoringOtherApps();
    record_.append(calls().last());
  }

private:
  QStringList& record_;
};

// A status item that, when a menu drops down, notes its items and chooses
// the first one, as a user would: by a click, or (byShortcut) by typing
// its shortcut into the open menu.
class ChoosingTrayHost : public FakeTrayHost {
public:
  ChoosingTrayHost() : FakeTrayHost(true) {}
  void popUpMenu(QMenu& menu) override {
    FakeTrayHost::popUpMenu(menu);
    shortcut = menu.actions().first()->shortcut();
    if (!byShortcut) {
      menu.actions().first()->trigger();
      return;
    }
    menu.popup(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(menu.isVisible()) << "the shortcut closes the menu";
  }
  QKeySequence shortcut;
  bool byShortcut = false;
};

// Types Ctrl+Q into the main window where its focus is.
void typeControlQIntoTheWindow(AppDelegate& delegate) {
  QWidget& window = delegate.mainWindowController();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused != nullptr ? focused : &window, Qt::Key_Q, Qt::ControlModifier);
}

// The platform's fakes, with owned as the status item the launch makes.
PlatformServices::Override withStatusItem(FakePlatform& platform, std::unique_ptr<TrayHost>& owned) {
  return PlatformServices::Override(PlatformServices::Replacements{
      .activationPolicy = &platform.activationPolicy,
      .fileRevealer = &platform.fileRevealer,
      .alertPresenter = &platform.alertPresenter,
      .systemAppearance = nullptr,
      .makeStatusItem = [&owned] { return std::move(owned); },
  });
}

// Runs the application's event loop until something quits it; a limit of
// 20 s (exit code 1) only bounds a failing test.
int runEventLoop() {
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  limit.start(20000);
  return QApplication::exec();
}

qsizetype indexOfPrefix(const QStringList& lines, const QString& prefix) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].contains(prefix)) return i;
  }
  return -1;
}

class AppDelegateTest : public ::testing::Test {
protected:
  explicit AppDelegateTest(bool trayAvailable = true, const QString& bundle = releaseBundle)
      : platform(trayAvailable), core(record), logger(home.dataHome(), bundle) {}

  void TearDown() override { drainEvents(); }

  AppDelegate& makeDelegate() {
    delegate = std::make_unique<AppDelegate>(core, logger);
    return *delegate;
  }

  // Launches and lets the queued window opening run.
  AppDelegate& launched() {
    makeDelegate().applicationDidFinishLaunching();
    drainEvents();
    return *delegate;
  }

  FakeTrayHost& statusItem() { return *platform.statusItems.at(0); }
  QWidget& window() { return delegate->mainWindowController(); }

  // The logger's display lines once everything queued has been written.
  QStringList loggedLines() {
    logger.waitForPendingWrites();
    return logger.displaySnapshot();
  }

  testing::TempHome home;
  QStringList record;
  FakePlatform platform;
  RecordingCore core;
  BridgeLogger logger;
  std::unique_ptr<AppDelegate> delegate;
};

class AppDelegateWithoutTrayTest : public AppDelegateTest {
protected:
  AppDelegateWithoutTrayTest() : AppDelegateTest(false) {}
};

class AppDelegateInDevelopmentBuildTest : public AppDelegateTest {
protected:
  AppDelegateInDevelopmentBuildTest() : AppDelegateTest(true, QStringLiteral("/x/Build/Products/Debug/Orvanta.app")) {}
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndOpensTheWindowOnTheNextTurn) {
  // One record for the policy, the core and the status item; what the
  // delegate has set up when it asks for the status item is noted too.
  RecordingPolicy policy(record);
  const auto& center = NotificationCenter::defaultCenter();
  const int restartObservers = center.observerCount(notifications::restartWebSocketServer);
  const int languageObservers = center.observerCount(notifications::languageDidChange);
  QString atStatusItem;
  const PlatformServices::Override recording(PlatformServices::Replacements{
      .activationPolicy = &policy,
      .fileRevealer = &platform.fileRevealer,
      .alertPresenter = &platform.alertPresenter,
      .systemAppearance = nullptr,
      .makeStatusItem = [&]() -> std::unique_ptr<TrayHost> {
        const QTimer* timer = delegate->logMaintenanceTimer();
        atStatusItem = QStringLiteral("timer=%1 new restart observers=%2 new language observers=%3")
                           .arg(timer != nullptr && timer->isActive())
                           .arg(center.observerCount(notifications::restartWebSocketServer) - restartObservers)
                           .arg(center.observerCount(notifications::languageDidChange) - languageObservers);
        record.append(QStringLiteral("status item"));
        auto item = std::make_unique<FakeTrayHost>(true);
        platform.statusItems.push_back(item.get());
        return item;
      },
  });

  makeDelegate().applicationDidFinishLaunching();
  EXPECT_EQ(record, QStringList({"set accessory", "core start", "status item"}));
  EXPECT_EQ(atStatusItem, "timer=1 new restart observers=1 new language observers=1");
  EXPECT_FALSE(delegate->hasMainWindowController()) << "the window opens on the next turn, not during launch";
  EXPECT_NE(delegate->coreServer().logPollTimer(), nullptr);
  EXPECT_EQ(delegate->logMaintenanceTimer()->interval(), 3600 * 1000);

  const QStringList lines = loggedLines();
  const qsizetype configSaved = indexOfPrefix(lines, "[TarnlinkMac] Config saved to ");
  const qsizetype maintenance = indexOfPrefix(lines, "[Log] maintenance started reason=app-launch ");
  const qsizetype armed = indexOfPrefix(lines, "[Log] scheduled maintenance timer armed interval=3600s");
  ASSERT_GE(configSaved, 0);
  EXPECT_LT(configSaved, maintenance) << lines.join('\n').toStdString();
  EXPECT_LT(maintenance, armed) << lines.join('\n').toStdString();

  drainEvents();
  EXPECT_EQ(record, QStringList({"set accessory", "core start", "status item", "set regular", "activate"}));
  ASSERT_TRUE(delegate->hasMainWindowController());
  EXPECT_TRUE(window().isVisible());
  drainEvents();
  EXPECT_EQ(record.count("activate"), 1) << "the window opens once";
}

TEST_F(AppDelegateTest, StatusItemShowsItsImageAndTooltipAndLeftClickBringsTheWindowBack) {
  launched();
  FakeTrayHost& item = statusItem();
  EXPECT_TRUE(item.shown());
  EXPECT_FALSE(item.icon().isNull());
  EXPECT_EQ(item.toolTip(), "Open Orvanta");

  window().close();
  EXPECT_FALSE(window().isVisible()) << "closing hides the window";
  EXPECT_EQ(platform.activationPolicy.current(), ActivationPolicyKind::accessory);
  platform.activationPolicy.clearCalls();
  item.click(TrayClick::left);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(platform.activationPolicy.calls(), QStringList({"set regular", "activate"}));
  EXPECT_TRUE(item.poppedMenus().isEmpty());

  // Already regular: a click only brings the window to the front.
  platform.activationPolicy.clearCalls();
  item.click(TrayClick::left);
  EXPECT_EQ(platform.activationPolicy.calls(), QStringList({"activate"}));
}

TEST_F(AppDelegateTest, RightOrControlClickDropsTheQuitMenuAndLeavesTheWindowAlone) {
  struct Case {
    TrayClick click;
    LanguageManager::Language language;
    QList<QStringList> menus;
  };
  const Case cases[] = {
      {TrayClick::right, LanguageManager::Language::english, {{"Quit"}}},
      {TrayClick::controlLeft, LanguageManager::Language::english, {{"Quit"}}},
      {TrayClick::right, LanguageManager::Language::chinese, {{"退出"}}},
      {TrayClick::none, LanguageManager::Language::english, {}},
  };
  launched();
  const LanguageManager::Language before = LanguageManager::shared().currentLanguage();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.click));
    LanguageManager::shared().setCurrentLanguage(c.language);
    window().close();
    platform.activationPolicy.clearCalls();
    const qsizetype menusBefore = statusItem().poppedMenus().size();
    statusItem().click(c.click);
    EXPECT_EQ(statusItem().poppedMenus().mid(menusBefore), c.menus);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(platform.activationPolicy.calls().isEmpty());
  }
  LanguageManager::shared().setCurrentLanguage(before);
}

TEST_F(AppDelegateTest, ChoosingQuitEndsTheEventLoopAndNoMaintenanceTickFollows) {
  auto* item = new ChoosingTrayHost;
  std::unique_ptr<TrayHost> owned(item);
  const PlatformServices::Override choosing = withStatusItem(platform, owned);
  launched();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate.get(), &AppDelegate::applicationWillTerminate);
  bool quitByMenu = false;
  QTimer::singleShot(0, [&] {
    item->click(TrayClick::right);
    quitByMenu = true;
  });
  EXPECT_EQ(runEventLoop(), 0);
  EXPECT_TRUE(quitByMenu);
  EXPECT_EQ(item->poppedMenus(), QList<QStringList>({{"Quit"}}));
  EXPECT_EQ(item->shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(delegate->logMaintenanceTimer(), nullptr);
  EXPECT_EQ(core.stops(), 0) << "the core ends with the process";
}

TEST_F(AppDelegateTest, TerminationStopsTheTimerAndWritesEveryQueuedLine) {
  launched();
  logger.append({QStringLiteral("the last line")});
  delegate->applicationWillTerminate();
  EXPECT_EQ(delegate->logMaintenanceTimer(), nullptr);
  QFile file(logger.logFileURL());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().trimmed().endsWith("the last line"));
}

TEST_F(AppDelegateTest, EachMaintenanceTickLogsAndQueuesAPass) {
  launched();
  QTimer* timer = delegate->logMaintenanceTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_FALSE(timer->isSingleShot());
  ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  const QStringList lines = loggedLines();
  const qsizetype fired = indexOfPrefix(lines, "[Log] scheduled maintenance timer fired interval=3600s");
  ASSERT_GE(fired, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(indexOfPrefix(lines.mid(fired), "[Log] maintenance started reason=scheduled-timer "), 1);
}

TEST_F(AppDelegateInDevelopmentBuildTest, TimerFollowsTheDevelopmentInterval) {
  launched();
  EXPECT_EQ(delegate->logMaintenanceTimer()->interval(), 900 * 1000);
  EXPECT_GE(indexOfPrefix(loggedLines(), "[Log] scheduled maintenance timer armed interval=900s"), 0);
}

TEST_F(AppDelegateTest, TooltipFollowsTheLanguageAtOnce) {
  launched();
  const LanguageManager::Language before = LanguageManager::shared().currentLanguage();
  LanguageManager::shared().setCurrentLanguage(LanguageManager::Language::chinese);
  EXPECT_EQ(statusItem().toolTip(), "打开 Orvanta");
  LanguageManager::shared().setCurrentLanguage(LanguageManager::Language::english);
  EXPECT_EQ(statusItem().toolTip(), "Open Orvanta");
  LanguageManager::shared().setCurrentLanguage(before);
}

TEST_F(AppDelegateTest, RestartStopsInsideThePostAndStartsOnALaterTurn) {
  launched();
  record.clear();
  ::testing::internal::CaptureStdout();
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  EXPECT_EQ(record, QStringList({"core stop"}));
  EXPECT_EQ(delegate->coreServer().logPollTimer(), nullptr);
  drainEvents();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[TarnlinkMac] Restarting WebSocket Service...\n"
            "[TarnlinkMac] Old listeners released, starting new ones...\n");
  EXPECT_EQ(record, QStringList({"core stop", "core start"}));
  EXPECT_NE(delegate->coreServer().logPollTimer(), nullptr);
}

TEST_F(AppDelegateTest, TwoRestartNoticesStopAndStartTheCoreTwiceInOrder) {
  launched();
  record.clear();
  ::testing::internal::CaptureStdout();
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  EXPECT_EQ(record, QStringList({"core stop", "core stop"})) << "each stop happens inside its post";
  drainEvents();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The core the first restart started is stopped before the second start.
  EXPECT_EQ(record, QStringList({"core stop", "core stop", "core start", "core stop", "core start"}));
  EXPECT_EQ(printed,
            "[TarnlinkMac] Restarting WebSocket Service...\n"
            "[TarnlinkMac] Restarting WebSocket Service...\n"
            "[TarnlinkMac] Old listeners released, starting new ones...\n"
            "[TarnlinkMac] Old listeners released, starting new ones...\n");
  EXPECT_NE(delegate->coreServer().logPollTimer(), nullptr) << "polling again after the restart";
}

TEST_F(AppDelegateTest, RestartFinishingAfterTheDelegateWentStartsNothing) {
  launched();
  record.clear();
  ::testing::internal::CaptureStdout();
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  delegate.reset();
  drainEvents();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(record, QStringList({"core stop"}));
  EXPECT_EQ(printed,
            "[TarnlinkMac] Restarting WebSocket Service...\n"
            "[TarnlinkMac] Old listeners released, starting new ones...\n");
}

TEST_F(AppDelegateTest, ClosingTheWindowReturnsToAccessoryOnlyOnceAndDoesNotQuit) {
  launched();
  platform.activationPolicy.clearCalls();
  window().close();
  EXPECT_EQ(platform.activationPolicy.calls(), QStringList({"set accessory"}));
  window().show();
  window().close();
  EXPECT_EQ(platform.activationPolicy.calls(), QStringList({"set accessory"}))
      << "already accessory: nothing changes";
  EXPECT_EQ(&delegate->mainWindowController(), &delegate->mainWindowController()) << "the window is kept";
}

TEST_F(AppDelegateWithoutTrayTest, WindowStillOpensAndClosingItQuits) {
  launched();
  FakeTrayHost& item = statusItem();
  EXPECT_TRUE(item.shown()) << "ready for a status area that appears later";
  EXPECT_FALSE(item.icon().isNull());
  EXPECT_EQ(item.toolTip(), "Open Orvanta");
  EXPECT_NE(delegate->coreServer().logPollTimer(), nullptr) << "the core runs all the same";
  ASSERT_TRUE(delegate->hasMainWindowController());
  EXPECT_TRUE(window().isVisible());

  bool closedByTest = false;
  QTimer::singleShot(0, [&] {
    window().close();
    closedByTest = true;
  });
  EXPECT_EQ(runEventLoop(), 0);
  EXPECT_TRUE(closedByTest);
}

// A panel that starts after the program (as at login) gets the icon, whose
// clicks work; from then on closing the window only hides it, and once the
// panel has gone again closing quits.
TEST_F(AppDelegateWithoutTrayTest, AStatusAreaAppearingLaterShowsTheIconAndClosingThenOnlyHides) {
  launched();
  FakeTrayHost& item = statusItem();
  item.setAvailable(true);
  QTimer::singleShot(0, [&] { window().close(); });
  QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(runEventLoop(), 7) << "closing with an icon shown does not quit";
  EXPECT_FALSE(window().isVisible());

  item.click(TrayClick::left);
  EXPECT_TRUE(window().isVisible()) << "the icon brings the window back";
  LanguageManager::shared().setCurrentLanguage(LanguageManager::Language::chinese);
  EXPECT_EQ(item.toolTip(), "打开 Orvanta");

  item.setAvailable(false);
  QTimer::singleShot(0, [&] { window().close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(runEventLoop(), 0) << "the panel went away: closing quits";
}

// Against the real core: however restarts follow each other, one core runs
// on the saved addresses and the manager sees its instances.
TEST(AppDelegateWithCoreTest, BackToBackRestartsLeaveOneReachableCore) {
  testing::TempHome home;
  FakePlatform platform;
  BridgeLogger logger(home.dataHome(), releaseBundle);
  const BridgeConfig config{ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}}};
  config.save();
  const auto wrenfoldPort = static_cast<quint16>(config.wrenfoldWS.addresses[0].port);
  AppDelegate delegate(TarnlinkCoreInterface::linked(), logger);
  delegate.applicationDidFinishLaunching();
  drainEvents();

  ::testing::internal::CaptureStdout();
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  drainEvents();
  ::testing::internal::GetCapturedStdout();

  testing::ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(wrenfoldPort, {.instanceId = "after-restarts"}));
  const QList<TarnlinkCoreManager::InstanceSnapshot> instances = delegate.coreServer().getConnectedInstances();
  ASSERT_EQ(instances.size(), 1);
  EXPECT_EQ(instances[0].instanceId, "after-restarts");
  extension.close();

  delegate.coreServer().stop();
  drainEvents();
  EXPECT_FALSE(testing::accepts(wrenfoldPort)) << "no earlier core is left listening";
}

// The error dialog over the main window, once it has faded in; null when
// none shows within the wait.
CustomAlertOverlay* waitForDialog(QWidget& window) {
  const bool shown = spinUntil([&] {
    auto* overlay = window.findChild<CustomAlertOverlay*>();
    return overlay != nullptr && overlay->opacity() == 1.0;
  });
  return shown ? window.findChild<CustomAlertOverlay*>() : nullptr;
}

// A start at launch that could not bind every address is told over the
// main window like a Save's: "not listening everywhere" with where it failed
// and where it listens while one listener of three is refused; "not
// started" only when none listens. Every failed address is named, also one
// whose text needs escaping and which the core's reason does not name whole.
TEST_F(AppDelegateTest, AStartAtLaunchThatCouldNotBindIsShownOverTheMainWindowLikeASave) {
  const QString time = "2026/03/01 14:05:09.00000";
  const QString restRefused = "[REST] error: listen tcp 127.0.0.1:9005: bind: Address already in use";
  const auto hubRefused = [](int port) {
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    return "[WS] address " + address + " error: listen tcp " + address + ": bind: Address already in use";
  };
  const QStringList hubs{"[WS] listening on 127.0.0.1:10086", "[WS] listening on 127.0.0.1:10087"};
  const struct {
    const char* what;
    LanguageManager::Language language;
    QStringList coreLines;
    QString title;
    QString message;
  } cases[] = {
      {"the REST port refused", LanguageManager::Language::english,
       {hubs[0], hubs[1], "[REST] listening on 127.0.0.1:9005", restRefused}, "Service Not Listening Everywhere",
       "The service could not listen on:\n" + restRefused + "\nThe service listens on:\n" + hubs.join('\n')},
      {"the REST port refused", LanguageManager::Language::chinese,
       {hubs[0], hubs[1], "[REST] listening on 127.0.0.1:9005", restRefused}, QString::fromUtf8("服务未能全部监听"),
       QString::fromUtf8("服务无法监听以下地址：\n") + restRefused + QString::fromUtf8("\n服务正在监听以下地址：\n") +
           hubs.join('\n')},
      {"a REST address holding a line feed", LanguageManager::Language::english,
       {hubs[0], hubs[1], "[REST] listening on 127.0.0.1\n:9005",
        "[REST] error: listen tcp: lookup 127.0.0.1\n: no such host"},
       "Service Not Listening Everywhere",
       "The service could not listen on:\n[REST] address 127.0.0.1\\n:9005 error: listen tcp: lookup 127.0.0.1\\n: no "
       "such host\nThe service listens on:\n" +
           hubs.join('\n')},
      {"every port refused", LanguageManager::Language::english,
       {hubs[0], hubRefused(10086), hubs[1], hubRefused(10087), "[REST] listening on 127.0.0.1:9005", restRefused},
       "Service Not Started",
       "The service could not listen on:\n" + hubRefused(10086) + "\n" + hubRefused(10087) + "\n" + restRefused},
      {"every port refused", LanguageManager::Language::chinese,
       {hubs[0], hubRefused(10086), hubs[1], hubRefused(10087), "[REST] listening on 127.0.0.1:9005", restRefused},
       QString::fromUtf8("服务未启动"),
       QString::fromUtf8("服务无法监听以下地址：\n") + hubRefused(10086) + "\n" + hubRefused(10087) + "\n" +
           restRefused},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::AppearanceScope appearance{AppTheme::dark, c.language};
    core.setStartResult(-1);
    QStringList lines;
    ++run;
    for (const QString& line : c.coreLines) lines.append(QStringLiteral("%1%2 ").arg(time).arg(run) + line);
    core.setLogLines(lines);
    launched();
    ASSERT_TRUE(window().isVisible());
    CustomAlertOverlay* dialog = waitForDialog(window());
    ASSERT_NE(dialog, nullptr) << "shown, not only logged";
    EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
    EXPECT_EQ(dialog->titleLabel()->text(), c.title);
    EXPECT_EQ(dialog->messageLabel()->text(), c.message);
    EXPECT_TRUE(platform.alertPresenter.shown.empty()) << "in the window, not as a modal alert";
    EXPECT_EQ(window().findChildren<CustomAlertOverlay*>().size(), 1);
    delegate.reset();
    drainEvents();
  }
}

TEST_F(AppDelegateTest, AStartAtLaunchThatBoundEverythingShowsNoDialog) {
  launched();
  ASSERT_TRUE(window().isVisible());
  EXPECT_FALSE(spinUntil([&] { return window().findChild<CustomAlertOverlay*>() != nullptr; }, 300));
  EXPECT_TRUE(platform.alertPresenter.shown.empty());
}

// A settings file that cannot be used (a FIFO would block its reader for
// good, a sparse file of 1.35 GB would be read whole, a file the user may
// not read, as one left with mode 000 by a run with sudo, would read as
// empty) is never opened: the core's file, which holds the addresses last
// saved, is left as it is and serves, the settings page shows those
// addresses, and the launch logs why and says so over the window, under a
// title that does not claim the service did not start.
TEST_F(AppDelegateTest, AnUnusableSettingsFileKeepsTheAddressesLastSavedAndIsShownOverTheWindow) {
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  const QString path = SettingsStore::fileName();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  const BridgeConfig users = loopbackConfigFrom(25051);
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  std::optional<testing::UnreadableFile> unreadable;
  const struct {
    const char* what;
    std::function<bool()> make;
    const char* problem;
    const char* screenshot;
  } cases[] = {
      {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
       " is a FIFO, not a regular file", "launch_settings_file_fifo_dark_en"},
      {"a sparse file of 1.35 GB",
       [&] {
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && ::ftruncate(file.handle(), 1350LL * 1000 * 1000) == 0;
       },
       " is too large (1350000000 bytes; at most 1048576)", nullptr},
      {"a file the user may not read",
       [&] {
         if (!users.save()) return false;
         unreadable.emplace(path);
         return unreadable->inForce();
       },
       " cannot be opened: Permission denied", "launch_settings_file_unreadable_dark_en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path);  // the theme chosen for the test is stored there
    ASSERT_TRUE(users.save());
    makeDelegate().coreServer().start();  // the launch that saved them into the core's file
    delegate.reset();
    QFile saved(coreConfig);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    saved.close();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(c.make());
    const QString problem = path + c.problem;
    const int startsBefore = core.starts();
    launched();
    ASSERT_TRUE(window().isVisible());
    CustomAlertOverlay* dialog = waitForDialog(window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
    EXPECT_EQ(dialog->titleLabel()->text(), "Service Started With Problems");
    EXPECT_EQ(dialog->messageLabel()->text(),
              "The settings file was not read: " + problem +
                  ". The other settings are at their defaults, and changes cannot be stored until that file is a "
                  "readable regular file of at most 1 MiB again.\nThe service runs the addresses last saved in " +
                  coreConfig + ".");
    EXPECT_GE(indexOfPrefix(loggedLines(), "] [TarnlinkMac] Settings file not read, keeping the service's addresses "
                                           "and the other defaults: " + problem),
              0);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), savedBytes) << "the core's file is left as it is";
    saved.close();
    EXPECT_EQ(delegate->coreServer().lastStartOutcome().servedConfig, users);
    EXPECT_EQ(window().findChild<SettingsViewController*>()->currentConfig(), users) << "the page shows what serves";
    EXPECT_EQ(core.starts(), startsBefore + 1);
    if (c.screenshot != nullptr) {
      EXPECT_FALSE(testing::saveScreenshot(&window(), QString::fromLatin1(c.screenshot)).isEmpty());
    }

    delegate.reset();
    drainEvents();
    unreadable.reset();
    ASSERT_TRUE(QFile::remove(path));
  }
}

// A settings file the user may not read and no configuration file yet:
// nothing was ever saved for the core, which serves its defaults, and the
// dialog says so (not that it keeps addresses last saved), in both
// languages, followed by the addresses the core says it listens on.
TEST_F(AppDelegateTest, AnUnreadableSettingsFileWithoutAConfigurationFileSaysTheDefaultsServe) {
  const BridgeConfig users = loopbackConfigFrom(25071);
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  const QStringList& listening = defaultListeningLines;
  const struct {
    LanguageManager::Language language;
    QString defaultsServe;
    QString listensOn;
  } cases[] = {
      {LanguageManager::Language::english,
       "The service runs its default addresses, since there were none to read in " + coreConfig + ".",
       "The service listens on:"},
      {LanguageManager::Language::chinese,
       QString::fromUtf8("服务使用默认地址，因为 ") + coreConfig + QString::fromUtf8(" 中没有可读取的地址。"),
       QString::fromUtf8("服务正在监听以下地址：")},
  };
  int run = 0;
  for (const auto& c : cases) {
    testing::AppearanceScope appearance{AppTheme::dark, c.language};
    QFile::remove(SettingsStore::fileName());  // the language chosen for the test is stored there
    ASSERT_TRUE(users.save());
    ASSERT_FALSE(QFile::exists(coreConfig));
    const QString time = QStringLiteral("2026/03/01 14:06:%1.00000").arg(++run, 2, 10, QLatin1Char('0'));
    core.setLogLines({time + "1 " + listening[0], time + "2 " + listening[1], time + "3 " + listening[2]});
    std::optional<testing::UnreadableFile> unreadable(std::in_place, SettingsStore::fileName());
    ASSERT_TRUE(unreadable->inForce());
    launched();
    CustomAlertOverlay* dialog = waitForDialog(window());
    ASSERT_NE(dialog, nullptr);
    const QStringList parts = dialog->messageLabel()->text().split('\n');
    EXPECT_EQ(parts.mid(1), (QStringList{c.defaultsServe, c.listensOn} + listening))
        << dialog->messageLabel()->text().toStdString();
    EXPECT_EQ(delegate->coreServer().lastStartOutcome().servedConfig, BridgeConfig::defaults());
    delegate.reset();
    drainEvents();
    unreadable.reset();
  }
}

// Nothing can be written in the log folder (a bridge.log this user may not
// write, in a folder it may not write either): the launch says, over the
// window, that log lines are kept in memory only, and why.
TEST_F(AppDelegateTest, ALogThatCanOnlyBeKeptInMemoryIsToldAtLaunch) {
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  const QString data = home.file("unwritable-data");
  const QString logs = data + "/TarnlinkMac/Logs";
  ASSERT_TRUE(QDir().mkpath(logs + "/archive"));
  QFile earlier(logs + "/bridge.log");
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.close();
  ASSERT_TRUE(QFile::setPermissions(logs + "/bridge.log", {}));
  ASSERT_TRUE(QFile::setPermissions(logs, QFile::ReadOwner | QFile::ExeOwner));
  std::unique_ptr<BridgeLogger> unwritable;
  {
    const testing::NoFileAccessOverrides asAUser;
    unwritable = std::make_unique<BridgeLogger>(data, releaseBundle);
  }
  delegate = std::make_unique<AppDelegate>(core, *unwritable);
  delegate->applicationDidFinishLaunching();
  drainEvents();
  ASSERT_TRUE(window().isVisible());
  CustomAlertOverlay* dialog = waitForDialog(window());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleLabel()->text(), "Service Started With Problems");
  EXPECT_EQ(dialog->messageLabel()->text(),
            "The log cannot be written to disk: " + logs +
                "/bridge.log cannot be opened: Permission denied, and it cannot be moved aside: Permission denied. "
                "Log lines are kept only in memory (the newest 1 MiB) until the log can be written again.");
  delegate.reset();
  drainEvents();
  ASSERT_TRUE(QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A full disk under the log folder: bridge.log opens but takes no byte (a
// write fails with ENOSPC, as on a full file system). The launch tells it
// over the window like a folder that cannot be written, in words that say
// the disk is full, in both languages.
TEST_F(AppDelegateTest, AFullDiskIsToldAtLaunchLikeAFolderThatCannotBeWritten) {
  const QString data = home.file("full-disk-data");
  const QString file = data + "/TarnlinkMac/Logs/bridge.log";
  const struct {
    LanguageManager::Language language;
    QString title;
    QString message;
    const char* screenshot;
  } cases[] = {
      {LanguageManager::Language::english, "Service Started With Problems",
       "The disk that holds the log is full: " + file +
           " cannot be written: No space left on device. Log lines are kept only in memory (the newest 1 MiB) until "
           "there is room on it again.",
       "launch_log_disk_full_dark_en"},
      {LanguageManager::Language::chinese, QString::fromUtf8("服务已启动，但存在问题"),
       QString::fromUtf8("存放日志的磁盘已满：") + file +
           QString::fromUtf8(" cannot be written: No space left on device。在磁盘重新有可用空间之前，日志仅保存在内存中（最新的 1 MiB）。"),
       "launch_log_disk_full_dark_zh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenshot);
    testing::AppearanceScope appearance{AppTheme::dark, c.language};
    BridgeLogger full(data, releaseBundle, {}, [](QIODevice&, const QByteArray&) -> qint64 {
      errno = ENOSPC;
      return -1;
    });
    delegate = std::make_unique<AppDelegate>(core, full);
    delegate->applicationDidFinishLaunching();
    drainEvents();
    ASSERT_TRUE(window().isVisible());
    CustomAlertOverlay* dialog = waitForDialog(window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), c.title);
    EXPECT_EQ(dialog->messageLabel()->text(), c.message);
    EXPECT_FALSE(testing::saveScreenshot(&window(), QString::fromLatin1(c.screenshot)).isEmpty());
    delegate.reset();
    drainEvents();
  }
}

// A configuration file the core cannot read (here a link to /dev/null,
// which is never written through): the core runs its defaults, so the
// dialog over the window names the addresses it says it listens on, and the
// settings page shows those instead of the stored ones.
TEST_F(AppDelegateTest, AConfigurationFileThatCannotBeWrittenIsToldWithTheAddressesTheCoreListensOn) {
  const BridgeConfig users = loopbackConfigFrom(25061);
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(coreConfig).path()));
  ASSERT_TRUE(QFile::link("/dev/null", coreConfig));
  const QStringList& listening = defaultListeningLines;
  const struct {
    LanguageManager::Language language;
    QString title;
    QString notWritten;
    QString defaultsServe;
    QString listensOn;
    const char* screenshot;
  } cases[] = {
      {LanguageManager::Language::english, "Service Started With Problems",
       "The service configuration file could not be written: ",
       "The service runs its default addresses, since there were none to read in " + coreConfig + ".",
       "The service listens on:", "launch_config_file_not_written_dark_en"},
      {LanguageManager::Language::chinese, QString::fromUtf8("服务已启动，但存在问题"),
       QString::fromUtf8("无法写入服务配置文件："),
       QString::fromUtf8("服务使用默认地址，因为 ") + coreConfig + QString::fromUtf8(" 中没有可读取的地址。"),
       QString::fromUtf8("服务正在监听以下地址："), "launch_config_file_not_written_dark_zh"},
  };
  int run = 0;
  for (const auto& c : cases) {
    testing::AppearanceScope appearance{AppTheme::dark, c.language};
    ASSERT_TRUE(users.save());
    const QString time = QStringLiteral("2026/03/01 14:05:%1.00000").arg(++run, 2, 10, QLatin1Char('0'));
    core.setLogLines({time + "1 " + listening[0], time + "2 " + listening[1], time + "3 " + listening[2]});
    launched();
    CustomAlertOverlay* dialog = waitForDialog(window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), c.title);
    EXPECT_EQ(dialog->messageLabel()->text(), c.notWritten + coreConfig +
                                                  " is a link to a character device; it was left alone\n" +
                                                  c.defaultsServe + "\n" + c.listensOn + "\n" + listening.join('\n'));
    EXPECT_EQ(window().findChild<SettingsViewController*>()->currentConfig(), BridgeConfig::defaults())
        << "the page shows what serves";
    EXPECT_EQ(QFileInfo(coreConfig).symLinkTarget(), "/dev/null");
    EXPECT_FALSE(testing::saveScreenshot(&window(), QString::fromLatin1(c.screenshot)).isEmpty());
    delegate.reset();
    drainEvents();
  }
}

// Against the real core: a REST port another program holds at launch is
// named in the dialog over the window, which says where the service listens
// all the same (the picture is kept for looking at).
TEST(AppDelegateWithCoreTest, AnAddressTakenAtLaunchIsNamedOverTheWindow) {
  testing::TempHome home;
  FakePlatform platform;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  BridgeLogger logger(home.dataHome(), releaseBundle);
  testing::PortOccupant other;
  ASSERT_NE(other.port(), 0);
  const BridgeConfig config{ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", other.port(), true}}}};
  config.save();
  AppDelegate delegate(TarnlinkCoreInterface::linked(), logger);
  // The one core of this process holds the lines of earlier tests' starts,
  // which the program's one manager would have read.
  delegate.coreServer().copyCoreLinesBeforeQuit();
  delegate.applicationDidFinishLaunching();
  drainEvents();

  QWidget& window = delegate.mainWindowController();
  CustomAlertOverlay* dialog = waitForDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
  const QString address = QStringLiteral("127.0.0.1:%1").arg(other.port());
  const auto hubLine = [](const ServiceConfig& service) {
    return QStringLiteral("[WS] listening on 127.0.0.1:%1").arg(service.addresses[0].port);
  };
  EXPECT_EQ(dialog->titleLabel()->text(), "Service Not Listening Everywhere") << "the hubs listen";
  EXPECT_EQ(dialog->messageLabel()->text().toStdString(),
            ("The service could not listen on:\n[REST] error: listen tcp " + address +
             ": bind: Address already in use\nThe service listens on:\n" + hubLine(config.wrenfoldWS) + "\n" +
             hubLine(config.cobaltfinWS))
                .toStdString());
  EXPECT_FALSE(testing::saveScreenshot(&window, QStringLiteral("launch_start_failed_dark_en")).isEmpty());

  testing::ExtensionClient extension;
  EXPECT_TRUE(extension.connectAndHello(static_cast<quint16>(config.wrenfoldWS.addresses[0].port),
                                        {.instanceId = "hub-still-serves"}))
      << "the other listeners serve all the same";
  extension.close();
  delegate.coreServer().stop();
  drainEvents();
}

// Against the real core: whichever way the user quits (the sidebar's Quit
// button, the status item's quit menu, Ctrl+Q in the main window or in the
// open quit menu), a call the core logged just before reaches bridge.log
// once, after the lines logged before it.
TEST(AppDelegateWithCoreTest, EveryQuitRoadCopiesTheCoresLastLinesIntoTheLog) {
  struct Road {
    const char* name;
    std::function<void(AppDelegate&, ChoosingTrayHost&)> quit;
  };
  const Road roads[] = {
      {"sidebar", [](AppDelegate& delegate, ChoosingTrayHost&) {
         delegate.mainWindowController().contentViewController()->sidebarViewController()->quitButton()->click();
       }},
      {"status-item", [](AppDelegate&, ChoosingTrayHost& item) { item.click(TrayClick::right); }},
      {"window-ctrl-q", [](AppDelegate& delegate, ChoosingTrayHost&) { typeControlQIntoTheWindow(delegate); }},
      {"menu-ctrl-q",
       [](AppDelegate&, ChoosingTrayHost& item) {
         item.byShortcut = true;
         item.click(TrayClick::right);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    testing::TempHome home;
    FakePlatform platform;
    auto* item = new ChoosingTrayHost;
    std::unique_ptr<TrayHost> owned(item);
    const PlatformServices::Override choosing = withStatusItem(platform, owned);
    BridgeLogger logger(home.dataHome(), releaseBundle);
    const BridgeConfig config = testing::saveLoopbackConfigOnFreePorts();
    const auto rest = static_cast<quint16>(config.restAPI.addresses[0].port);
    const auto fileText = [&] {
      logger.waitForPendingWrites();
      QFile file(logger.logFileURL());
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    AppDelegate delegate(TarnlinkCoreInterface::linked(), logger);
    delegate.applicationDidFinishLaunching();
    drainEvents();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    const QString before = QStringLiteral("instanceId=\"%1-before\"").arg(road.name);
    const QString last = QStringLiteral("instanceId=\"%1-last\"").arg(road.name);
    const QByteArray call = "/api/v1/x/timeline?instanceId=" + QByteArray(road.name);
    ASSERT_TRUE(testing::getStatus(rest, (call + "-before").constData()));
    ASSERT_TRUE(spinUntil([&] { return fileText().contains(before); }, 10000)) << "copied by a poll";
    ASSERT_TRUE(testing::getStatus(rest, (call + "-last").constData()));
    QTimer::singleShot(0, [&] { road.quit(delegate, *item); });
    EXPECT_EQ(runEventLoop(), 0);

    const QString text = fileText();
    EXPECT_EQ(text.count(last), 1) << text.toStdString();
    EXPECT_LT(text.indexOf(before), text.indexOf(last));
    delegate.coreServer().stop();
    drainEvents();
  }
}

TEST(AppDelegateImageTest, MenuBarImageFromTheResourcesElseTheFallbackSymbolElseNone) {
  const QString buildResources = folders::resourcesPath(QStringLiteral(ORVANTA_BUNDLE_DIR));
  const QIcon drawn = AppDelegate::statusItemImage(buildResources);
  QTemporaryDir empty;
  const QIcon fallback = AppDelegate::statusItemImage(empty.path());
  ASSERT_FALSE(drawn.isNull());
  ASSERT_FALSE(fallback.isNull());
  EXPECT_NE(drawn.pixmap(22, 22).toImage(), fallback.pixmap(22, 22).toImage());

  const folders::BundleOverride noSymbols(empty.path());
  EXPECT_TRUE(AppDelegate::statusItemImage(empty.path()).isNull());
}

// How many of the image's pixels, laid on a panel of a colour, stand out
// from it clearly.
int pixelsStandingOut(const QImage& image, const QColor& panel) {
  QImage onPanel(image.size(), QImage::Format_ARGB32);
  onPanel.fill(panel);
  QPainter painter(&onPanel);
  painter.drawImage(0, 0, image);
  painter.end();
  int standing = 0;
  for (int y = 0; y < onPanel.height(); ++y) {
    for (int x = 0; x < onPanel.width(); ++x) standing += std::abs(qGray(onPanel.pixel(x, y)) - qGray(panel.rgb())) > 96;
  }
  return standing;
}

TEST(AppDelegateImageTest, MenuBarImageReadsOnDarkAndLightPanels) {
  QTemporaryDir empty;
  const QIcon images[] = {AppDelegate::statusItemImage(folders::resourcesPath(QStringLiteral(ORVANTA_BUNDLE_DIR))),
                          AppDelegate::statusItemImage(empty.path())};
  for (const QIcon& icon : images) {
    for (const int side : {16, 22, 32}) {
      SCOPED_TRACE(side);
      const QImage image = icon.pixmap(side, side).toImage();
      const int light = pixelsStandingOut(image, QColor(0xF0, 0xF0, 0xF0));
      const int dark = pixelsStandingOut(image, QColor(0x20, 0x20, 0x20));
      // A sixteenth of the image at least, on either panel.
      EXPECT_GE(light, side * side / 16);
      EXPECT_GE(dark, side * side / 16);
    }
  }
}

}  // namespace
}  // namespace orvanta
