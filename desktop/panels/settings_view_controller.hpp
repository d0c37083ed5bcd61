#pragma once
// The settings page: a header, the General card (keep the window on top,
// language, theme), one collapsible card per service of the core with its
// address editor, a collapsible logs card (Clear, Reveal Log File and the
// embedded log viewer) and the version line. It is the only writer of the
// saved listening configuration and the only sender of
// "RestartWebSocketServer".
//
// A Save stores the configuration in the settings and as the core's
// configuration file, both or neither: when either cannot be written nothing
// is changed (the settings file keeps the bytes it held, the core is not
// restarted and keeps its addresses, which the next launch runs too) and an
// error dialog says so and what each file holds. A stored configuration
// says "Settings Saved" only when the restarted core bound every enabled
// address (naming any card whose invalid edits were left out); otherwise a
// dialog says that it was saved, where the core could not listen and where
// it listens. The page waits for the next start of the
// core, which the application delegate makes on a later turn of the main
// queue after stopping it inside the post. Every card whose addresses a
// start could not bind, at a Save or at the launch, keeps Save available for
// another try with the same values.
//
// A theme or language that cannot be stored is not applied either: the
// control goes back to the choice in force and an error dialog says so.

#include "host/bridge_logger.hpp"
#include "host/service_config.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "ui/color_pair.hpp"
#include "ui/panel.hpp"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QLabel;
class QScrollArea;

namespace orvanta {

class BridgeLogsViewController;
class CheckBox;
class CollapsibleCardContainer;
class FlatButton;
class ImageView;
class SegmentedControl;
class ServiceConfigView;

// The document view of the settings page's scroll area: content starts at
// its top. (Qt's coordinates already grow downwards; the class names the
// role.)
class SettingsFlippedView : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
};

class SettingsViewController : public Panel {
  Q_OBJECT
public:
  // The page over the machine's LAN addresses.
  // coreServer is the service manager whose starts a Save reports and whose
  // log a clear empties too; without one a Save reports only the storing.
  // logger is the log the logs card shows, clears and reveals; without one,
  // the process's logger.
  explicit SettingsViewController(QWidget* parent = nullptr, TarnlinkCoreManager* coreServer = nullptr,
                                  BridgeLogger* logger = nullptr);
  // The page offering the given LAN addresses.
  explicit SettingsViewController(const QStringList& lanIPs, QWidget* parent = nullptr,
                                  TarnlinkCoreManager* coreServer = nullptr, BridgeLogger* logger = nullptr);

  // A card with an icon, the upper-cased title and a chevron in its header,
  // the content below; collapsed. The content is taken over and hidden.
  static CollapsibleCardContainer* makeCollapsibleCard(const QString& title, const QString& icon,
                                                       const ColorPair& iconTint, QWidget* contentView);
  // "Version 1.0.0(1)": the localised format filled with the program's
  // version and build number, as the build writes them.
  static QString versionText();
  // The same for a version and a build number; an empty one reads "1.0.0"
  // or "1".
  static QString versionText(const QString& shortVersion, const QString& bundleVersion);

  // The entries of the page's controls and observers.
  void toggleStayOnTop();
  void languageChanged();
  void themeChanged();
  void clearLogsFromSettings();
  void revealLogFile();
  void themeDidChange();
  void handleLanguageChange();
  // The editors' callbacks.
  void updateServiceConfig(const QString& serviceName, const ServiceConfig& config);
  void saveAndRestartService(const QString& serviceName);
  // Recolours view and everything below it for the theme in force: layered
  // views by the surface role their builder gave them, labels by their text
  // role, symbol views by their tint.
  void updateViewColors(QWidget* view);

  const BridgeConfig& currentConfig() const { return currentConfig_; }
  const BridgeConfig& originalConfig() const { return originalConfig_; }
  const QStringList& lanIPs() const { return lanIPs_; }
  ServiceConfigView* serviceView(const QString& serviceName) const { return serviceViews_.value(serviceName); }
  CollapsibleCardContainer* serviceCard(const QString& serviceName) const;
  CollapsibleCardContainer* logsCard() const { return logsCard_; }
  BridgeLogsViewController* bridgeLogsViewController() const { return bridgeLogsViewController_; }
  CheckBox* stayOnTopCheckbox() const { return stayOnTopCheckbox_; }
  SegmentedControl* themeSegmentedControl() const { return themeSegmentedControl_; }
  SegmentedControl* languageSegmentedControl() const { return languageSegmentedControl_; }
  FlatButton* clearLogsButton() const { return clearLogsButton_; }
  FlatButton* revealLogFileButton() const { return revealLogFileButton_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QLabel* bottomVersionLabel() const { return bottomVersionLabel_; }
  QScrollArea* scrollView() const { return scrollView_; }
  SettingsFlippedView* documentView() const { return documentView_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void setupUI();
  QWidget* makeSettingsCard(const QString& title, const QString& icon, QWidget* rows);
  QWidget* makeCheckboxRow();
  QWidget* makeLanguageRow();
  QWidget* makeThemeRow();
  QWidget* makeChoiceRow(QLabel*& label, const QString& labelKey, QLabel*& description, const QString& descriptionKey,
                         QWidget* control);
  CollapsibleCardContainer* makeServiceCard(const QString& serviceName, const QString& titleKey, const QString& icon,
                                            qint64 defaultPort);
  CollapsibleCardContainer* makeLogsCard();
  FlatButton* makeLogsActionButton(const QString& icon, const QString& title, void (SettingsViewController::*action)());
  void applyLogsActionButtonStyle(FlatButton* button, const QString& icon, const QString& title);
  QWidget* makeBottomAboutRow();
  void selectCurrentChoices();
  void updateAllText();
  void nameControlsWithoutText();
  void applyTheme();
  // The field of config that serviceName edits; null for any other name.
  static ServiceConfig* serviceField(BridgeConfig& config, const QString& serviceName);
  void keepStoredListsOfInvalidCards();
  // The titles of the cards whose edits a Save leaves out, their input being
  // invalid.
  QStringList cardsNotSaved() const;
  // Stores currentConfig_ (settings and the core's file), both or neither;
  // the text of the error dialog when nothing was stored.
  std::optional<QString> storeCurrentConfig();
  // Save stays available in every card whose addresses the start could not
  // bind, and in no other for that reason.
  void markCardsFailedAt(const TarnlinkCoreManager::StartOutcome& outcome);
  // The error dialog for a theme or language choice that could not be
  // stored.
  void showChoiceNotStored();
  // The page's window, when it is in one.
  QWidget* pageWindow() const;
  void showSaveOutcome(const std::optional<TarnlinkCoreManager::StartOutcome>& outcome,
                       const QPointer<ServiceConfigView>& editor, const QPointer<QWidget>& focusOrigin,
                       const QStringList& notSaved);
  void keepFocusAt(const QPointer<QWidget>& origin, const QPointer<ServiceConfigView>& editor);

  ImageView* headerImageView_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  Panel* headerSeparator_ = nullptr;
  CheckBox* stayOnTopCheckbox_ = nullptr;
  SegmentedControl* themeSegmentedControl_ = nullptr;
  SegmentedControl* languageSegmentedControl_ = nullptr;
  QLabel* generalCardTitle_ = nullptr;
  QLabel* checkboxLabel_ = nullptr;
  QLabel* checkboxHint_ = nullptr;
  QLabel* themeLabel_ = nullptr;
  QLabel* themeDescLabel_ = nullptr;
  QLabel* languageLabel_ = nullptr;
  QLabel* languageDescLabel_ = nullptr;
  QLabel* bottomVersionLabel_ = nullptr;
  QLabel* cobaltfinCardTitle_ = nullptr;
  QLabel* wrenfoldCardTitle_ = nullptr;
  QLabel* restAPICardTitle_ = nullptr;
  QLabel* logsCardTitle_ = nullptr;
  QLabel* logsHintLabel_ = nullptr;
  BridgeLogsViewController* bridgeLogsViewController_ = nullptr;
  FlatButton* clearLogsButton_ = nullptr;
  FlatButton* revealLogFileButton_ = nullptr;
  CollapsibleCardContainer* logsCard_ = nullptr;
  const QPointer<TarnlinkCoreManager> coreServer_;
  BridgeLogger& logger_;
  BridgeConfig currentConfig_;
  BridgeConfig originalConfig_;
  QStringList lanIPs_;
  QHash<QString, ServiceConfigView*> serviceViews_;
  QHash<QString, CollapsibleCardContainer*> serviceCards_;
  QScrollArea* scrollView_ = nullptr;
  SettingsFlippedView* documentView_ = nullptr;
};

}  // namespace orvanta
