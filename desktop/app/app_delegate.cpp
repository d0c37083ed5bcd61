#include "app/app_delegate.hpp"

#include "host/bridge_logger.hpp"
#include "host/log_text.hpp"
#include "panels/custom_alert.hpp"
#include "panels/panel_helpers.hpp"
#include "panels/start_outcome_text.hpp"
#include "platform/folders.hpp"
#include "platform/main_queue.hpp"
#include "platform/platform_services.hpp"
#include "platform/settings_store.hpp"
#include "platform/tray_host.hpp"
#include "shell/main_window_controller.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/language_manager.hpp"
#include "ui/symbol_image.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvanta {
namespace {

// The sizes the status item's image is drawn at, for the desktops' panels.
constexpr int iconSizes[] = {16, 22, 24, 32, 44, 48, 64};

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(TarnlinkCoreInterface::linked(), BridgeLogger::shared()) {}

AppDelegate::AppDelegate(TarnlinkCoreInterface& core, BridgeLogger& logger)
    : quitAction_(std::make_unique<QAction>()),
      logger_(logger),
      coreServer_(core, [&logger](const QStringList& messages) { logger.append(messages); }) {
  // The one quit item, with its Ctrl+Q, in the main window and in the status
  // item's menu: both quit the way the menu's item always has.
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quitAction_.get(), &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

AppDelegate::~AppDelegate() {
  // The pages go before the service manager they may still be using.
  mainWindowController_.reset();
}

MainWindowController& AppDelegate::mainWindowController() {
  if (!mainWindowController_) {
    mainWindowController_ = std::make_unique<MainWindowController>(&coreServer_, &logger_);
    mainWindowController_->addAction(quitAction_.get());
    connect(mainWindowController_.get(), &MainWindowController::closed, this, &AppDelegate::windowDidClose);
  }
  return *mainWindowController_;
}

void AppDelegate::windowDidClose() {
  if (launched_) {
    ActivationPolicy& policy = PlatformServices::activationPolicy();
    if (policy.current() != ActivationPolicyKind::accessory) policy.set(ActivationPolicyKind::accessory);
  }
  // Without a status area now (whatever there was at launch) nothing else
  // could bring the window back, so closing it ends the program.
  if (statusItem_ && !statusItem_->isAvailable()) QCoreApplication::quit();
}

// ---- launch and termination -------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  launched_ = true;
  PlatformServices::activationPolicy().set(ActivationPolicyKind::accessory);
  // A settings file that cannot be read is never opened: the service keeps
  // the addresses last saved into its own file, everything else runs on the
  // defaults, nothing is stored, and the user is told once the window is up.
  settingsFileProblem_ = SettingsStore::fileProblem();
  if (settingsFileProblem_) {
    logger_.append({QStringLiteral("[TarnlinkMac] Settings file not read, keeping the service's addresses and "
                                   "the other defaults: ") +
                    cutOutsideValue(*settingsFileProblem_)});
  }
  coreServer_.start();
  logger_.runMaintenance(QStringLiteral("app-launch"));
  startLogMaintenanceTimer();

  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, notifications::restartWebSocketServer, [this](const Notification&) {
    restartWebSocketServer();
  });
  center.addObserver(this, LanguageManager::languageDidChangeNotification, [this](const Notification&) {
    handleLanguageChange();
  });

  // Made even while the desktop has no status area: a panel that starts
  // later (as at login), or starts again, shows the icon then.
  statusItem_ = PlatformServices::makeStatusItem();
  setUpStatusItem();
  // Also without a status area: the window is then the only way in.
  runOnMainQueue(this, [this] {
    openMainWindow();
    showLaunchStartFailure();
  });
}

// A start at launch that did not achieve everything, and a settings file
// that could not be read, are shown in the main window, with the lines of
// the error dialog a Save whose start failed shows, under a title of its
// own for the same outcome: at launch the user saved nothing. Never as a
// modal alert: with no window up, the log alone tells it.
void AppDelegate::showLaunchStartFailure() {
  if (coreServer_.startCount() == 0 || !hasMainWindowController() || !mainWindowController().isVisible()) return;
  const TarnlinkCoreManager::StartOutcome& outcome = coreServer_.lastStartOutcome();
  QStringList lines = startOutcomeLines(outcome);
  if (settingsFileProblem_) {
    lines.prepend(fillFormat(localized("settings.file_unusable"), {shownText(*settingsFileProblem_)}));
  }
  // A log that can only be kept in memory is told here, once: a full disk
  // in words of its own.
  if (const std::optional<BridgeLogger::MemoryOnly> memoryOnly = logger_.memoryOnly()) {
    lines.append(fillFormat(localized(memoryOnly->diskFull ? "app.log_disk_full" : "app.log_memory_only"),
                               {shownText(memoryOnly->reason)}));
  }
  if (lines.isEmpty()) return;
  CustomAlert::showError(startOutcomeTitle(serviceReach(outcome), StartOccasion::launch), lines.join(QLatin1Char('\n')),
                         &mainWindowController());
}

void AppDelegate::applicationWillTerminate() {
  logMaintenanceTimer_.reset();
  coreServer_.copyCoreLinesBeforeQuit();
  logger_.waitForPendingWrites();
}

// ---- maintenance timer ------------------------------------------------------------

QString AppDelegate::wholeSecondsOfInterval() const {
  return QString::number(static_cast<qint64>(std::floor(logger_.maintenanceInterval())));
}

void AppDelegate::startLogMaintenanceTimer() {
  logMaintenanceTimer_.reset();
  const QString seconds = wholeSecondsOfInterval();
  logger_.append({QStringLiteral("[Log] scheduled maintenance timer armed interval=") + seconds + QLatin1Char('s')});
  logMaintenanceTimer_ = std::make_unique<QTimer>();
  logMaintenanceTimer_->setInterval(std::chrono::milliseconds(std::llround(logger_.maintenanceInterval() * 1000)));
  connect(logMaintenanceTimer_.get(), &QTimer::timeout, this, [this, seconds] {
    logger_.append({QStringLiteral("[Log] scheduled maintenance timer fired interval=") + seconds + QLatin1Char('s')});
    logger_.runMaintenance(QStringLiteral("scheduled-timer"));
  });
  logMaintenanceTimer_->start();
}

// ---- status item ------------------------------------------------------------------

QIcon AppDelegate::statusItemImage(const QString& resourcesFolder) {
  QList<QImage> shapes;
  const QString file = resourcesFolder + QLatin1Char('/') + menuBarIconFileName;
  QSvgRenderer renderer;
  if (QFileInfo(file).isFile() && renderer.load(file)) {
    for (const int side : iconSizes) {
      QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
      shape.fill(Qt::transparent);
      QPainter painter(&shape);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, side, side));
      painter.end();
      shapes.append(shape);
    }
  } else if (const std::optional<SymbolImage> symbol =
                 SymbolImage::named(fallbackSymbolName, QStringLiteral("Orvanta"))) {
    for (const int side : iconSizes) shapes.append(symbol->render(QSizeF(side, side), Qt::black));
  }
  QIcon icon;
#ifdef Q_OS_MACOS
  // A template image: only its shape counts; the menu bar gives the colour.
  for (const QImage& shape : shapes) icon.addPixmap(QPixmap::fromImage(shape));
  if (!icon.isNull()) icon.setIsMask(true);
#else
  for (const QImage& shape : shapes) icon.addPixmap(QPixmap::fromImage(imageForAnyPanel(shape)));
#endif
  return icon;
}

void AppDelegate::setUpStatusItem() {
  statusItem_->setIcon(statusItemImage(folders::resourcesPath(folders::bundlePath())));
  statusItem_->setToolTip(localized("app.open"));
  statusItem_->setClickHandler([this](TrayClick click) {
    if (click != TrayClick::none) openMainWindow(click);
  });
  statusItem_->show();
}

void AppDelegate::handleLanguageChange() {
  if (!statusItem_) return;
  statusItem_->setToolTip(localized("app.open"));
}

// ---- the main window --------------------------------------------------------------

void AppDelegate::openMainWindow(TrayClick click) {
  if (click == TrayClick::right || click == TrayClick::controlLeft) {
    popUpQuitMenu();
    return;
  }
  if (windowless_) {
    mainWindowController();  // made, its pages with what they load, never shown
    return;
  }
  showMainWindow();
}

void AppDelegate::popUpQuitMenu() {
  if (!statusItem_) return;
  QMenu menu;
  quitAction_->setText(localized("app.quit"));
  menu.addAction(quitAction_.get());
  answerShortcutsWhileOpen(menu);
  statusItem_->popUpMenu(menu);
}

void AppDelegate::showMainWindow() {
  ActivationPolicy& policy = PlatformServices::activationPolicy();
  if (policy.current() != ActivationPolicyKind::regular) policy.set(ActivationPolicyKind::regular);
  policy.activateIgnoringOtherApps();
  QWidget& window = mainWindowController();
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

// ---- restart ----------------------------------------------------------------------

void AppDelegate::restartWebSocketServer() {
  printLine("[TarnlinkMac] Restarting WebSocket Service...");
  coreServer_.stop([self = QPointer<AppDelegate>(this)] {
    printLine("[TarnlinkMac] Old listeners released, starting new ones...");
    if (!self) return;
    // Notices in quick succession stop the core twice before either start
    // runs; the core the earlier start left running is stopped before the
    // next start, so that exactly one runs and the manager reaches it.
    if (self->coreServer_.logPollTimer() != nullptr) self->coreServer_.stop();
    self->coreServer_.start();
  });
}

}  // namespace orvanta
