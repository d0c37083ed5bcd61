/*
 * Builds and runs a scrolling settings page: a General card with keep-on-top, language and theme
 * choices, three collapsible service editor cards, a logs card and a version row. The constructor
 * loads the addresses in force, builds the widgets, marks cards whose last start failed, and
 * subscribes to theme and language notifications. Each ServiceConfigView reports its edits into
 * currentConfig_ through a callback. Save stores currentConfig_ through the core manager, copies
 * it into originalConfig_, posts a restart notification and reports the start outcome, waiting for
 * didStart when the restart has not run yet. Theme and language changes restyle or retranslate
 * labels and controls in place by walking the widgets.
 */
#include "panels/settings_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/network_utils.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "panels/centered_text_field.hpp"
#include "panels/check_box.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/custom_alert.hpp"
#include "panels/panel_helpers.hpp"
#include "panels/service_config_view.hpp"
#include "panels/start_outcome_text.hpp"
#include "panels/view_roles.hpp"
#include "platform/notification_center.hpp"
#include "platform/platform_services.hpp"
#include "platform/settings_store.hpp"
#include "platform/version.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/flat_button.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/layer_label.hpp"
#include "ui/layer_style.hpp"
#include "ui/palette.hpp"
#include "ui/segmented_control.hpp"
#include "ui/shadow_underlay.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"
#include "ui/toast_presenter.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace orvanta {
namespace {

// Fixed height of the embedded log viewer; the collapsible card's layout uses SetMinimumSize, so
// the open card grows to fit it.
constexpr int logPanelHeight = 420;

// Service keys: they index serviceViews_ and serviceCards_ and pick the ServiceConfig in
// serviceField. A new service needs its key in each of the lookup lists below too.
const QString cobaltfin = QStringLiteral("cobaltfin");
const QString wrenfold = QStringLiteral("wrenfold");
const QString restAPI = QStringLiteral("restAPI");
// Not passed through localized(), so updateAllText restyles this button with its current text
// instead of a new translation.
const QString revealLogFileTitle = QStringLiteral("Reveal Log File");

// Shared card look with radius 24 and border 1, coloured by the card surface role. Plain and
// collapsible cards both use it, so updateViewColors recolours them alike.
LayerStyle cardStyle() { return withRoleColors({.cornerRadius = 24, .borderWidth = 1}, SurfaceRole::card); }

// The layer style of the views that have one.
std::optional<LayerStyle> layerStyleOf(QWidget* view) {
  // Only these three widget types carry a LayerStyle; any other widget gives nullopt, which
  // updateViewColors reads as nothing to restyle.
  if (auto* panel = qobject_cast<Panel*>(view)) return panel->layerStyle();
  if (auto* label = qobject_cast<LayerLabel*>(view)) return label->layerStyle();
  if (auto* button = qobject_cast<FlatButton*>(view)) return button->layerStyle();
  return std::nullopt;
}

// Counterpart of layerStyleOf; a widget of none of these types is left unchanged.
void setLayerStyleOf(QWidget* view, const LayerStyle& style) {
  if (auto* panel = qobject_cast<Panel*>(view)) panel->setLayerStyle(style);
  if (auto* label = qobject_cast<LayerLabel*>(view)) label->setLayerStyle(style);
  if (auto* button = qobject_cast<FlatButton*>(view)) button->setLayerStyle(style);
}

// The stored addresses, unless the core's last start did not run them (its
// file could not be written, or the settings could not be read): then the
// addresses it runs.
BridgeConfig configInForce(const TarnlinkCoreManager* manager) {
  // startCount() > 0 means lastStartOutcome describes a real start. When that start's file was not
  // written, the core runs servedConfig, so the page opens on what runs rather than on what is
  // stored.
  if (manager != nullptr && manager->startCount() > 0 && !manager->lastStartOutcome().configFileWritten) {
    return manager->lastStartOutcome().servedConfig;
  }
  // No manager, no start yet, or a written file: the stored settings are what runs.
  return BridgeConfig::load();
}

}  // namespace

// Delegates with the machine's current LAN addresses; the other overload takes the list it is
// given.
SettingsViewController::SettingsViewController(QWidget* parent, TarnlinkCoreManager* coreServer, BridgeLogger* logger)
    : SettingsViewController(NetworkUtils::getLocalIPAddresses(), parent, coreServer, logger) {}

// A null logger falls back to the shared one. originalConfig_ copies currentConfig_, so both start
// equal, which requires currentConfig_ to be initialised first.
SettingsViewController::SettingsViewController(const QStringList& lanIPs, QWidget* parent,
                                               TarnlinkCoreManager* coreServer, BridgeLogger* logger)
    : Panel(parent),
      coreServer_(coreServer),
      logger_(logger != nullptr ? *logger : BridgeLogger::shared()),
      currentConfig_(configInForce(coreServer)), originalConfig_(currentConfig_), lanIPs_(lanIPs) {
  // Must come before markCardsFailedAt, which walks serviceViews_, and that map is filled while
  // the cards are built.
  setupUI();
  // A start at the launch that could not bind every address: the cards it
  // failed for offer their Save at once.
  if (coreServer_ != nullptr && coreServer_->startCount() > 0) markCardsFailedAt(coreServer_->lastStartOutcome());
  // Both observers are added with this page as the observer and lambdas that call back into it.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) { themeDidChange(); });
  center.addObserver(this, LanguageManager::languageDidChangeNotification,
                     [this](const Notification&) { handleLanguageChange(); });
}

// ---- building ---------------------------------------------------------------------

void SettingsViewController::setupUI() {
  // Header: gear symbol and title on one row, subtitle beneath; the labels get text roles so
  // updateViewColors can recolour them later.
  headerImageView_ = makeSymbolView(QStringLiteral("gearshape.fill"), 20, FontWeight::semibold, Palette::accent, this);
  headerImageView_->setFixedSize(24, 24);
  titleLabel_ = makeLabel(localized(QStringLiteral("settings.title")), DSV2::fontTitleLg(), Palette::primaryText(), this);
  subtitleLabel_ = makeLabel(localized(QStringLiteral("settings.subtitle")), DSV2::fontLabelSm(), Palette::caption(), this);
  setTextRole(titleLabel_, TextRole::primary);
  setTextRole(subtitleLabel_, TextRole::secondary);
  headerSeparator_ = new Panel(this);
  setSurfaceRole(headerSeparator_, SurfaceRole::separator);
  headerSeparator_->setBackgroundColor(Palette::line(0.8));
  // Created without a parent; makeCheckboxRow reparents it. Only clicked is connected, which Qt
  // emits for user clicks and not for setChecked, so the sync in showEvent never toggles the
  // window.
  stayOnTopCheckbox_ = new CheckBox;
  connect(stayOnTopCheckbox_, &QCheckBox::clicked, this, [this] { toggleStayOnTop(); });

  auto* iconRow = new QHBoxLayout;
  iconRow->setSpacing(8);
  iconRow->addWidget(headerImageView_, 0, Qt::AlignVCenter);
  iconRow->addWidget(titleLabel_, 0, Qt::AlignVCenter);
  iconRow->addStretch(1);
  auto* header = new QVBoxLayout;
  header->addLayout(iconRow);
  header->addWidget(subtitleLabel_);

  // documentView_ stacks every card with 16 px between them and is what the scroll area scrolls.
  documentView_ = new SettingsFlippedView;
  auto* cards = new QVBoxLayout(documentView_);
  cards->setContentsMargins(0, 0, 0, 32);
  cards->setSpacing(16);
  auto* generalRows = new QWidget;
  auto* rows = new QVBoxLayout(generalRows);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(24);
  // The language row is built before the theme row because makeThemeRow selects both controls'
  // current choices; the language control must exist by then to get its selection.
  rows->addWidget(makeCheckboxRow());
  rows->addWidget(makeLanguageRow());
  rows->addWidget(makeThemeRow());
  cards->addWidget(makeSettingsCard(localized(QStringLiteral("settings.general")), QStringLiteral("tune"), generalRows));
  // The last argument is the port each editor offers as its default.
  cards->addWidget(makeServiceCard(cobaltfin, QStringLiteral("settings.cobaltfin_websocket"), QStringLiteral("network"),
                                   10087));
  cards->addWidget(makeServiceCard(wrenfold, QStringLiteral("settings.wrenfold_websocket"), QStringLiteral("network"),
                                   10086));
  cards->addWidget(makeServiceCard(restAPI, QStringLiteral("settings.rest_api"), QStringLiteral("server.rack"), 10088));
  cards->addWidget(makeLogsCard());
  cards->addWidget(makeBottomAboutRow());
  cards->addStretch(1);

  // The header and separator stay fixed above the scroll area; only the cards scroll.
  scrollView_ = makeClearScrollArea(documentView_, true, Qt::ScrollBarAlwaysOn, this);
  layOutPage(this, header, headerSeparator_, scrollView_);

  // Runs after every card exists, because the names and tab order are found by looking the cards
  // and editors up by service key.
  nameControlsWithoutText();
  // Tab follows the page from top to bottom: each card's header, then its
  // controls row by row.
  orderTabStopsAsLaidOut(documentView_);
  // The page's recolouring applies from the start, so a page built in a
  // theme and one switched to it look the same.
  applyTheme();
}

void SettingsViewController::nameControlsWithoutText() {
  // For assistive technology: the check box and the card headers show no
  // text of their own; they take the texts beside them.
  stayOnTopCheckbox_->setAccessibleName(localized(QStringLiteral("settings.keep_on_top")));
  // Card headers paired with the text keys that name them; a card the lookup does not find is
  // skipped below.
  const std::pair<CollapsibleCardContainer*, const char*> cards[] = {
      {serviceCard(cobaltfin), "settings.cobaltfin_websocket"},
      {serviceCard(wrenfold), "settings.wrenfold_websocket"},
      {serviceCard(restAPI), "settings.rest_api"},
      {logsCard_, "logs.title"}};
  for (const auto& [card, key] : cards) {
    if (card != nullptr && card->headerButton() != nullptr) card->headerButton()->setAccessibleName(localized(key));
  }
  // A LAN box by its address, a port field by its service and address; an
  // address is outside text, written by its rule and read no longer than a
  // card's pill shows.
  const std::pair<QString, const char*> services[] = {
      {cobaltfin, "settings.cobaltfin_websocket"}, {wrenfold, "settings.wrenfold_websocket"}, {restAPI, "settings.rest_api"}};
  for (const auto& [service, key] : services) {
    const ServiceConfigView* editor = serviceView(service);
    if (editor == nullptr) continue;
    const QString title = localized(key) + QLatin1Char(' ') + localized("settings.rest_api.port");
    // The localhost field has one fixed address; LAN fields and boxes come keyed by their
    // addresses.
    editor->localhostPortField()->setAccessibleName(title + QStringLiteral(" 127.0.0.1"));
    for (auto it = editor->lanIPPortFields().cbegin(); it != editor->lanIPPortFields().cend(); ++it) {
      it.value()->setAccessibleName(readText(title + QLatin1Char(' ') + shownText(it.key())));
    }
    for (auto it = editor->lanIPCheckboxes().cbegin(); it != editor->lanIPCheckboxes().cend(); ++it) {
      it.value()->setAccessibleName(readText(shownText(it.key())));
    }
  }
}

// Builds a plain card that cannot collapse: an icon and an uppercased title above the given rows,
// which the card takes over.
QWidget* SettingsViewController::makeSettingsCard(const QString& title, const QString& icon, QWidget* rows) {
  auto* card = new Panel;
  setSurfaceRole(card, SurfaceRole::card);
  card->setLayerStyle(cardStyle());
  ImageView* iconView = makeSymbolView(icon, 18, FontWeight::medium, Palette::accent, card);
  iconView->setFixedSize(20, 20);
  auto* titleLabel = makeLabel(title.toUpper(), DSV2::fontLabelSm(), Palette::caption(), card);
  setTextRole(titleLabel, TextRole::secondary);
  // The "tune" icon marks the General card, whose title label is kept for updateAllText; another
  // card using that icon would replace it.
  if (icon == QLatin1String("tune")) generalCardTitle_ = titleLabel;
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(8);
  headerRow->addWidget(iconView, 0, Qt::AlignVCenter);
  headerRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
  headerRow->addStretch(1);
  // Reparented before the layout adds it, so the card owns the rows.
  rows->setParent(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(16);
  column->addLayout(headerRow);
  column->addWidget(rows);
  return card;
}

// The check box sits on the left with the label and hint stacked on its right; the stretch keeps
// the box at the top, 2 px down.
QWidget* SettingsViewController::makeCheckboxRow() {
  auto* row = new QWidget;
  stayOnTopCheckbox_->setParent(row);
  stayOnTopCheckbox_->setFixedSize(20, 20);
  auto* box = new QVBoxLayout;
  box->setContentsMargins(0, 2, 0, 0);
  box->addWidget(stayOnTopCheckbox_);
  box->addStretch(1);
  // Parented to the row now; the layout that follows places them.
  checkboxLabel_ = makeLabel(localized(QStringLiteral("settings.keep_on_top")), DSV2::fontBodyMd(), Palette::primaryText(), row);
  checkboxHint_ =
      makeLabel(localized(QStringLiteral("settings.keep_on_top.hint")), systemFont(11), Palette::secondaryText(), row);
  setTextRole(checkboxLabel_, TextRole::primary);
  setTextRole(checkboxHint_, TextRole::secondary);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(checkboxLabel_);
  texts->addWidget(checkboxHint_);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addLayout(box);
  line->addLayout(texts, 1);
  return row;
}

// label and description are out-parameters that receive the new labels, so the caller's fields can
// be retranslated later. The control is reparented into the row and fixed at 240 px wide.
QWidget* SettingsViewController::makeChoiceRow(QLabel*& label, const QString& labelKey, QLabel*& description,
                                               const QString& descriptionKey, QWidget* control) {
  auto* row = new QWidget;
  label = makeLabel(localized(labelKey), DSV2::fontBodyMd(), Palette::primaryText(), row);
  description = makeLabel(localized(descriptionKey), systemFont(11), Palette::secondaryText(), row);
  setTextRole(label, TextRole::primary);
  setTextRole(description, TextRole::secondary);
  control->setParent(row);
  control->setFixedWidth(240);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(label);
  column->addSpacing(4);
  column->addWidget(description);
  column->addSpacing(12);
  column->addWidget(control, 0, Qt::AlignLeft);
  return row;
}

QWidget* SettingsViewController::makeLanguageRow() {
  // Fixed segment texts, each in its own language, so the language control is never retranslated.
  // Index 0 is English and 1 Chinese; languageChanged and selectCurrentChoices rely on that order.
  languageSegmentedControl_ = new SegmentedControl({QStringLiteral("English"), QStringLiteral("中文")}, this,
                                                   [this](SegmentedControl*) { languageChanged(); });
  return makeChoiceRow(languageLabel_, QStringLiteral("settings.language"), languageDescLabel_,
                       QStringLiteral("settings.language.description"), languageSegmentedControl_);
}

QWidget* SettingsViewController::makeThemeRow() {
  // Segment order dark, light, auto gives indexes 0, 1 and 2; themeChanged and
  // selectCurrentChoices map indexes in the same order.
  themeSegmentedControl_ = new SegmentedControl(
      {localized(QStringLiteral("settings.theme.dark")), localized(QStringLiteral("settings.theme.light")),
       localized(QStringLiteral("settings.theme.auto"))},
      this, [this](SegmentedControl*) { themeChanged(); });
  // Both controls exist at this point, so each gets its current choice before the page is shown.
  selectCurrentChoices();
  return makeChoiceRow(themeLabel_, QStringLiteral("settings.theme"), themeDescLabel_,
                       QStringLiteral("settings.theme.description"), themeSegmentedControl_);
}

// The segments show the language and the theme chosen, however they were
// chosen; selecting one here sends nothing.
void SettingsViewController::selectCurrentChoices() {
  if (languageSegmentedControl_ != nullptr) {
    // Any language other than English selects the second segment.
    languageSegmentedControl_->selectItem(
        LanguageManager::shared().currentLanguage() == LanguageManager::Language::english ? 0 : 1);
  }
  if (themeSegmentedControl_ != nullptr) {
    const AppTheme theme = ThemeManager::shared().userTheme();
    // Dark gives 0, light 1, and automatic or any other theme 2.
    themeSegmentedControl_->selectItem(theme == AppTheme::dark ? 0 : theme == AppTheme::light ? 1 : 2);
  }
}

// Returns a pointer into the config it is given, so callers write through it; an unknown name
// gives null, which every caller checks.
ServiceConfig* SettingsViewController::serviceField(BridgeConfig& config, const QString& serviceName) {
  if (serviceName == cobaltfin) return &config.cobaltfinWS;
  if (serviceName == wrenfold) return &config.wrenfoldWS;
  if (serviceName == restAPI) return &config.restAPI;
  return nullptr;
}

CollapsibleCardContainer* SettingsViewController::makeServiceCard(const QString& serviceName, const QString& titleKey,
                                                                  const QString& icon, qint64 defaultPort) {
  // A name serviceField does not know yields a default ServiceConfig for the editor.
  const ServiceConfig* field = serviceField(currentConfig_, serviceName);
  const QString title = localized(titleKey);
  // The editor's callbacks hold the page only through this QPointer; once the page is destroyed it
  // reads null and the callbacks do nothing.
  QPointer<SettingsViewController> self(this);
  auto* editor = new ServiceConfigView(
      serviceName, title, field != nullptr ? *field : ServiceConfig{}, lanIPs_, defaultPort,
      [self, serviceName](const ServiceConfig& config) {
        if (self != nullptr) self->updateServiceConfig(serviceName, config);
      },
      [self, serviceName] {
        if (self != nullptr) self->saveAndRestartService(serviceName);
      });
  // Registered by key: nameControlsWithoutText, cardsNotSaved, markCardsFailedAt and the save road
  // all find the editor through this map.
  serviceViews_.insert(serviceName, editor);
  CollapsibleCardContainer* card = makeCollapsibleCard(title.toUpper(), icon, Palette::info, editor);
  serviceCards_.insert(serviceName, card);
  // Each service's card title label is kept so updateAllText can retranslate it.
  QLabel* cardTitle = card->titleLabel();
  if (serviceName == cobaltfin) cobaltfinCardTitle_ = cardTitle;
  if (serviceName == wrenfold) wrenfoldCardTitle_ = cardTitle;
  if (serviceName == restAPI) restAPICardTitle_ = cardTitle;
  return card;
}

CollapsibleCardContainer* SettingsViewController::serviceCard(const QString& serviceName) const {
  return serviceCards_.value(serviceName);
}

CollapsibleCardContainer* SettingsViewController::makeLogsCard() {
  auto* content = new QWidget;
  // The handler goes in as a member-function pointer that the button's click calls on this page.
  clearLogsButton_ = makeLogsActionButton(QStringLiteral("trash"), localized(QStringLiteral("logs.clear")),
                                          &SettingsViewController::clearLogsFromSettings);
  revealLogFileButton_ =
      makeLogsActionButton(QStringLiteral("folder"), revealLogFileTitle, &SettingsViewController::revealLogFile);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  buttons->addWidget(clearLogsButton_, 0, Qt::AlignVCenter);
  buttons->addWidget(revealLogFileButton_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  // The hint wraps rather than being cut off at the card's edge.
  logsHintLabel_ =
      makeLabel(localized(QStringLiteral("logs.settings_hint")), DSV2::fontLabelSm(), Palette::secondaryText(), content);
  logsHintLabel_->setWordWrap(true);
  setTextRole(logsHintLabel_, TextRole::secondary);
  // The viewer shows logger_'s text; its fixed height keeps the open card a set size.
  bridgeLogsViewController_ = new BridgeLogsViewController(content, &logger_);
  bridgeLogsViewController_->setFixedHeight(logPanelHeight);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(buttons);
  column->addSpacing(8);
  column->addWidget(logsHintLabel_);
  column->addSpacing(16);
  column->addWidget(bridgeLogsViewController_);
  // logsCard_ is set here, before nameControlsWithoutText reads it for the header's accessible
  // name.
  logsCard_ = makeCollapsibleCard(localized(QStringLiteral("logs.title")), QStringLiteral("list.bullet.rectangle.portrait"),
                                  Palette::success, content);
  logsCardTitle_ = logsCard_->titleLabel();
  return logsCard_;
}

// The button starts without a parent; the layout that adds it gives it one.
FlatButton* SettingsViewController::makeLogsActionButton(const QString& icon, const QString& title,
                                                         void (SettingsViewController::*action)()) {
  auto* button = new FlatButton(title);
  setSurfaceRole(button, SurfaceRole::outlined);
  connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
  button->setFixedHeight(38);
  button->setMinimumWidth(140);
  button->setCursor(Qt::PointingHandCursor);
  applyLogsActionButtonStyle(button, icon, title);
  return button;
}

// Called at build time, on every language change and on every theme change, so each call reads the
// palette colours in force and rebuilds the symbol image from icon and title.
void SettingsViewController::applyLogsActionButtonStyle(FlatButton* button, const QString& icon, const QString& title) {
  button->setFont(DSV2::fontLabelMd());
  button->setTint(Palette::primaryText());
  // The border colour's 0.35 alpha is set here; a theme change calls this again before the page's
  // recolouring walk.
  button->setLayerStyle({.background = Palette::surface(),
                         .cornerRadius = 12,
                         .borderWidth = 1,
                         .borderColor = Palette::controlBorder(0.35)});
  button->setText(title);
  button->setTitleColor(Palette::primaryText());
  button->setImage(SymbolImage::named(icon, title));
}

QWidget* SettingsViewController::makeBottomAboutRow() {
  auto* row = new QWidget;
  row->setFixedHeight(24);
  // Alpha 0.4 is set here and again in updateViewColors, which handles this label before any text
  // role.
  bottomVersionLabel_ = makeLabel(versionText(), DSV2::fontBodyMd(), Palette::secondaryText(0.4), row);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 12, 0);
  line->addStretch(1);
  line->addWidget(bottomVersionLabel_, 0, Qt::AlignVCenter);
  return row;
}

QString SettingsViewController::versionText() {
  // Feeds the build's version strings to the formatting overload below.
  return versionText(QString::fromLatin1(version::shortVersionString), QString::fromLatin1(version::bundleVersion));
}

QString SettingsViewController::versionText(const QString& shortVersion, const QString& bundleVersion) {
  // Empty inputs fall back: an empty short version and a bundle version "42" fill the format with
  // "1.0.0" and "42"; both empty give "1.0.0" and "1".
  return fillFormat(localized(QStringLiteral("settings.version_format")),
                    {shortVersion.isEmpty() ? QStringLiteral("1.0.0") : shortVersion,
                     bundleVersion.isEmpty() ? QStringLiteral("1") : bundleVersion});
}

CollapsibleCardContainer* SettingsViewController::makeCollapsibleCard(const QString& title, const QString& icon,
                                                                      const ColorPair& iconTint, QWidget* contentView) {
  // The chevron starts without a parent and joins the header once the header exists.
  ImageView* chevron = makeSymbolView(QStringLiteral("chevron.right"), 14, FontWeight::medium, Palette::secondaryText);
  chevron->setFixedSize(20, 20);
  auto* header = new QWidget;
  header->setFixedHeight(24);
  ImageView* iconView = makeSymbolView(icon, 18, FontWeight::medium, iconTint, header);
  iconView->setFixedSize(20, 20);
  // Uppercased here, so callers may pass the title as it is.
  auto* titleLabel = makeLabel(title.toUpper(), DSV2::fontLabelSm(), Palette::caption(), header);
  setTextRole(titleLabel, TextRole::secondary);
  chevron->setParent(header);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(0);
  headerRow->addWidget(iconView, 0, Qt::AlignVCenter);
  headerRow->addSpacing(8);
  headerRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
  headerRow->addStretch(1);
  headerRow->addSpacing(8);
  headerRow->addWidget(chevron, 0, Qt::AlignVCenter);

  // Hidden before the container takes it, so every collapsible card starts closed.
  contentView->hide();
  auto* card = new CollapsibleCardContainer(header, titleLabel, contentView, chevron);
  setSurfaceRole(card, SurfaceRole::card);
  card->setLayerStyle(cardStyle());
  header->setParent(card);
  contentView->setParent(card);
  auto* stack = new QVBoxLayout(card);
  stack->setContentsMargins(24, 16, 24, 16);
  stack->setSpacing(24);
  // SetMinimumSize lets the card's height follow its content as it opens and closes.
  stack->setSizeConstraint(QLayout::SetMinimumSize);
  stack->addWidget(header);
  stack->addWidget(contentView);
  // The header's accessible name is set afterwards, by nameControlsWithoutText.
  auto* headerButton = new CardHeaderButton;
  headerButton->setCursor(Qt::PointingHandCursor);
  card->setHeaderButton(headerButton);
  return card;
}

// Each time the page is shown the check box is set from the window's real stay-on-top flag;
// setChecked does not emit clicked, so this only updates the box.
void SettingsViewController::showEvent(QShowEvent* event) {
  Panel::showEvent(event);
  if (QWidget* window = pageWindow()) {
    stayOnTopCheckbox_->setChecked(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
}

// ---- the General card ----------------------------------------------------------------

QWidget* SettingsViewController::pageWindow() const {
  // Null when the top-level window is hidden; alerts then get no parent and toggleStayOnTop does
  // nothing.
  QWidget* top = window();
  return top != nullptr && top->isVisible() ? top : nullptr;
}

void SettingsViewController::toggleStayOnTop() {
  QWidget* window = pageWindow();
  // A hidden window is left as it is; the next showEvent sets the box from its flags again.
  if (window == nullptr) return;
  // Told to the shown window directly: changing the widget's flags would
  // make a new native window, hidden, losing the page shown and the focus.
  const Qt::WindowFlags flags =
      window->windowFlags().setFlag(Qt::WindowStaysOnTopHint, stayOnTopCheckbox_->isChecked());
  // overrideWindowFlags updates the widget's record of its flags without recreating the native
  // window, and setFlags on the handle makes the platform window follow.
  window->overrideWindowFlags(flags);
  if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
}

void SettingsViewController::languageChanged() {
  // setCurrentLanguage returns false when the choice could not be stored; the segments are then
  // set back and an alert explains why.
  if (!LanguageManager::shared().setCurrentLanguage(languageSegmentedControl_->indexOfSelectedItem() == 0
                                                        ? LanguageManager::Language::english
                                                        : LanguageManager::Language::chinese)) {
    showChoiceNotStored();
  }
}

void SettingsViewController::themeChanged() {
  const int index = themeSegmentedControl_->indexOfSelectedItem();
  // Index 1 is light, 2 automatic, and any other index dark.
  if (!ThemeManager::shared().setUserTheme(index == 1   ? AppTheme::light
                                           : index == 2 ? AppTheme::automatic
                                                        : AppTheme::dark)) {
    showChoiceNotStored();
  }
}

// Resets both segments to what the managers now report, then shows one error alert for either
// failed choice.
void SettingsViewController::showChoiceNotStored() {
  selectCurrentChoices();
  QString message = localized(QStringLiteral("settings.choice_not_stored"));
  // When the settings store reports a write problem, it is added on a second line.
  if (const std::optional<QString> problem = SettingsStore::writeProblem()) {
    message += QLatin1Char('\n') + fillFormat(localized(QStringLiteral("settings.file_problem")), {shownText(*problem)});
  }
  CustomAlert::showError(localized(QStringLiteral("settings.save_failed")), message, pageWindow());
}

// ---- language and theme ------------------------------------------------------------------

void SettingsViewController::handleLanguageChange() {
  // The language segment is reselected too, since the language may have been changed somewhere
  // other than this page.
  selectCurrentChoices();
  updateAllText();
}

void SettingsViewController::updateAllText() {
  // Labels that were never built are skipped.
  const auto set = [](QLabel* label, const QString& text) {
    if (label != nullptr) label->setText(text);
  };
  set(titleLabel_, localized(QStringLiteral("settings.title")));
  set(subtitleLabel_, localized(QStringLiteral("settings.subtitle")));
  set(checkboxLabel_, localized(QStringLiteral("settings.keep_on_top")));
  set(checkboxHint_, localized(QStringLiteral("settings.keep_on_top.hint")));
  set(generalCardTitle_, localized(QStringLiteral("settings.general")).toUpper());
  set(cobaltfinCardTitle_, localized(QStringLiteral("settings.cobaltfin_websocket")).toUpper());
  set(wrenfoldCardTitle_, localized(QStringLiteral("settings.wrenfold_websocket")).toUpper());
  set(restAPICardTitle_, localized(QStringLiteral("settings.rest_api")).toUpper());
  set(logsCardTitle_, localized(QStringLiteral("logs.title")).toUpper());
  // The clear button takes its new translation; the reveal button keeps its own unlocalised text.
  applyLogsActionButtonStyle(clearLogsButton_, QStringLiteral("trash"), localized(QStringLiteral("logs.clear")));
  applyLogsActionButtonStyle(revealLogFileButton_, QStringLiteral("folder"), revealLogFileButton_->text());
  set(languageLabel_, localized(QStringLiteral("settings.language")));
  set(languageDescLabel_, localized(QStringLiteral("settings.language.description")));
  set(themeLabel_, localized(QStringLiteral("settings.theme")));
  set(themeDescLabel_, localized(QStringLiteral("settings.theme.description")));
  set(bottomVersionLabel_, versionText());
  // Only the theme segments are translated; the language segments keep fixed texts.
  themeSegmentedControl_->updateItems({localized(QStringLiteral("settings.theme.dark")),
                                       localized(QStringLiteral("settings.theme.light")),
                                       localized(QStringLiteral("settings.theme.auto"))});
  // Every text follows the language at once: the logs hint and the editors'
  // LAN headers and Save titles too.
  set(logsHintLabel_, localized(QStringLiteral("logs.settings_hint")));
  // refreshLook re-reads the editors' texts and colours.
  for (ServiceConfigView* editor : std::as_const(serviceViews_)) editor->refreshLook();
  // The logs card's buttons were restyled in the colours of the theme in
  // force; the page's recolouring gives their border its alpha again.
  updateViewColors(clearLogsButton_);
  updateViewColors(revealLogFileButton_);
  // Accessible names are built again in the new language.
  nameControlsWithoutText();
}

void SettingsViewController::themeDidChange() {
  // The theme segment is reselected because the theme can change outside this page, for instance
  // through the automatic setting.
  selectCurrentChoices();
  applyTheme();
  update();
}

void SettingsViewController::applyTheme() {
  // The buttons are restyled before the walk below, so the walk then applies their role colours on
  // top.
  setBackgroundColor(Palette::page());
  reapplyThemedTint(headerImageView_);
  applyLogsActionButtonStyle(clearLogsButton_, QStringLiteral("trash"), clearLogsButton_->text());
  applyLogsActionButtonStyle(revealLogFileButton_, QStringLiteral("folder"), revealLogFileButton_->text());
  // The segmented controls are themed here because updateViewColors skips them.
  languageSegmentedControl_->updateSegmentedControlTheme();
  themeSegmentedControl_->updateSegmentedControlTheme();
  // Walks the whole page from this widget down, recolouring surfaces, symbols and texts.
  updateViewColors(this);
  // What the recolouring does not reach: the editors' Save buttons and the
  // borders of fields being edited or holding an invalid port.
  for (ServiceConfigView* editor : std::as_const(serviceViews_)) editor->refreshLook();
}

// Depth-first walk over direct children. A skipped widget returns before its children are visited,
// so everything inside it keeps its colours too.
void SettingsViewController::updateViewColors(QWidget* view) {
  // Drawn shadows, transient toasts and the segmented controls (restyled by
  // their own theme update) keep their colours.
  if (qobject_cast<ShadowUnderlay*>(view) != nullptr || qobject_cast<ToastView*>(view) != nullptr ||
      qobject_cast<SegmentedControl*>(view) != nullptr) {
    return;
  }
  const std::optional<SurfaceRole> surfaceRole = surfaceRoleOf(view);
  const std::optional<LayerStyle> style = layerStyleOf(view);
  // Only widgets with both a surface role and a layer style change; the role's colours are merged
  // into the current style, keeping its radius and border width.
  if (surfaceRole && style) setLayerStyleOf(view, withRoleColors(*style, *surfaceRole));
  if (auto* image = qobject_cast<ImageView*>(view)) reapplyThemedTint(image);
  // The version label comes first so it keeps its 0.4 alpha instead of taking a text-role colour.
  if (view == bottomVersionLabel_) {
    setTextColor(view, Palette::secondaryText(0.4));
  } else if (qobject_cast<QLineEdit*>(view) != nullptr) {
    // The page's fields, CenteredTextField among them.
    setTextColor(view, Palette::primaryText());
  } else if (const std::optional<TextRole> textRole = textRoleOf(view)) {
    // Other labels take the colour of their text role; widgets with no role keep their text
    // colour.
    setTextColor(view, textColorOf(*textRole));
  }
  // Children are visited after the parent, so each child's styling is applied after its parent's.
  for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) updateViewColors(child);
}

// ---- the service editors and the save road --------------------------------------------------

void SettingsViewController::updateServiceConfig(const QString& serviceName, const ServiceConfig& config) {
  // An unknown service name leaves the config unchanged.
  if (ServiceConfig* field = serviceField(currentConfig_, serviceName)) *field = config;
}

void SettingsViewController::saveAndRestartService(const QString& serviceName) {
  // The names of invalid cards are taken before their edits are discarded below; the outcome alert
  // lists them.
  const QStringList notSaved = cardsNotSaved();
  keepStoredListsOfInvalidCards();
  // Held as a QPointer because the outcome may arrive on a later turn, after the editor could be
  // gone.
  QPointer<ServiceConfigView> editor = serviceViews_.value(serviceName);
  QWidget* focused = QApplication::focusWidget();
  // Only a focused widget inside this page is remembered; focus elsewhere is left alone.
  const QPointer<QWidget> focusOrigin = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
  if (const std::optional<QString> failure = storeCurrentConfig()) {
    // What could not be stored is not applied either: the core keeps
    // serving the stored addresses, which the next launch uses too, and the
    // card keeps its Save for another try.
    CustomAlert::showError(localized(QStringLiteral("settings.save_failed")), *failure, pageWindow());
    return;
  }
  // Set only after a successful store, so originalConfig_ always matches what is stored;
  // markCardsFailedAt compares against it.
  originalConfig_ = currentConfig_;
  TarnlinkCoreManager* manager = coreServer_;
  // Compared with the count after the post to tell whether the restart already ran within the
  // post.
  const quint64 startsBefore = manager != nullptr ? manager->startCount() : 0;

  // The delegate stops the core inside the post and starts it again on a
  // later turn of the main queue.
  NotificationCenter::defaultCenter().post(notifications::restartWebSocketServer);
  // Resetting the Save button may disable it, which is why keepFocusAt runs right after.
  if (editor != nullptr) editor->resetButtonState();
  keepFocusAt(focusOrigin, editor);

  // No manager: nothing restarts, so the outcome is the plain success message.
  if (manager == nullptr) {
    showSaveOutcome(std::nullopt, editor, focusOrigin, notSaved);
  } else if (manager->startCount() > startsBefore) {
    showSaveOutcome(manager->lastStartOutcome(), editor, focusOrigin, notSaved);
  } else {
    // The connection lives in a shared pointer so the lambda can disconnect itself on the first
    // didStart, making it one-shot.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(manager, &TarnlinkCoreManager::didStart, this,
                          [this, manager, editor, focusOrigin, notSaved, connection] {
                            disconnect(*connection);
                            showSaveOutcome(manager->lastStartOutcome(), editor, focusOrigin, notSaved);
                          });
  }
}

// The manager stores the settings and the core's file, both or neither (a
// file that cannot be written leaves the settings as they were), and the
// restart that follows runs that file.
std::optional<QString> SettingsViewController::storeCurrentConfig() {
  // With a manager, the settings and the core's file are stored together; without one, only the
  // settings are.
  const TarnlinkCoreManager::StoreOutcome outcome =
      coreServer_ != nullptr ? coreServer_->storeConfiguration(currentConfig_)
                             : TarnlinkCoreManager::storeSettings(currentConfig_);
  // On success there is no failure text.
  if (outcome.stored) return std::nullopt;
  // The last start's outcome is passed only when a start exists, so its data is real.
  const bool started = coreServer_ != nullptr && coreServer_->startCount() > 0;
  return storeFailureText(outcome, started ? &coreServer_->lastStartOutcome() : nullptr);
}

QStringList SettingsViewController::cardsNotSaved() const {
  // Fixed order, so the alert lists cards in page order; titles are translated when this runs.
  const std::pair<const QString*, const char*> cards[] = {{&cobaltfin, "settings.cobaltfin_websocket"},
                                                          {&wrenfold, "settings.wrenfold_websocket"},
                                                          {&restAPI, "settings.rest_api"}};
  QStringList titles;
  for (const auto& [service, titleKey] : cards) {
    const ServiceConfigView* editor = serviceViews_.value(*service);
    // A missing editor or one with valid input is left out.
    if (editor != nullptr && editor->hasInvalidInput()) titles.append(localized(titleKey));
  }
  return titles;
}

void SettingsViewController::markCardsFailedAt(const TarnlinkCoreManager::StartOutcome& outcome) {
  // Services whose addresses failed in this outcome, judged against the stored config.
  const QStringList failing = failingServices(outcome, originalConfig_);
  for (auto it = serviceViews_.cbegin(); it != serviceViews_.cend(); ++it) {
    // Every editor is set, true or false, so marks from an earlier failed start are cleared when
    // that service now runs.
    it.value()->setApplyPending(failing.contains(it.key()));
  }
}

// A card whose input is invalid counts as unedited: its service is saved as
// it is stored, never with a value of an earlier keystroke.
void SettingsViewController::keepStoredListsOfInvalidCards() {
  for (auto it = serviceViews_.cbegin(); it != serviceViews_.cend(); ++it) {
    // Only editors with invalid input are reverted; valid edits are saved as typed.
    if (!it.value()->hasInvalidInput()) continue;
    ServiceConfig* edited = serviceField(currentConfig_, it.key());
    const ServiceConfig* stored = serviceField(originalConfig_, it.key());
    // Copied from the stored config, so that service is saved unchanged.
    if (edited != nullptr && stored != nullptr) *edited = *stored;
  }
}

// Focus stays on the control that had it when Save started (the dialog
// gives it back there), or, while a Save that had it is disabled, on its
// card's first field rather than wherever Qt moved it on.
void SettingsViewController::keepFocusAt(const QPointer<QWidget>& origin, const QPointer<ServiceConfigView>& editor) {
  // Nothing to do when no focus was inside the page or the widget has been destroyed.
  if (origin == nullptr) return;
  if (origin->isEnabled() && origin->isVisible()) {
    if (!origin->hasFocus()) origin->setFocus(Qt::OtherFocusReason);
  } else if (editor != nullptr && editor->isAncestorOf(origin)) {
    editor->localhostPortField()->setFocus(Qt::OtherFocusReason);
  }
}

// Reports the outcome of a Save, either now or from the one-shot didStart handler.
void SettingsViewController::showSaveOutcome(const std::optional<TarnlinkCoreManager::StartOutcome>& outcome,
                                             const QPointer<ServiceConfigView>& editor,
                                             const QPointer<QWidget>& focusOrigin, const QStringList& notSaved) {
  // Stored but not applied: the same lists can be saved again once whatever
  // held an address has let it go.
  if (outcome) markCardsFailedAt(*outcome);
  keepFocusAt(focusOrigin, editor);
  // With no outcome (no manager) the list is empty, so the success branch runs.
  const QStringList problems = outcome ? startOutcomeProblems(*outcome) : QStringList();
  if (problems.isEmpty()) {
    // Cards left out are named instead of the plain message, which would
    // not fit beside them in the box.
    QString message = localized(QStringLiteral("settings.saved.message"));
    if (!notSaved.isEmpty()) {
      // Example: cards "A" and "B" read "A, B" in English and use the Chinese enumeration comma in
      // Chinese.
      const QString separator = LanguageManager::shared().currentLanguage() == LanguageManager::Language::chinese
                                    ? QStringLiteral("、")
                                    : QStringLiteral(", ");
      message = fillFormat(localized(QStringLiteral("settings.saved.not_saved")), {notSaved.join(separator)});
    }
    CustomAlert::showSuccess(localized(QStringLiteral("settings.saved")), message, pageWindow());
    return;
  }
  // Stored and run, except where the core could not listen.
  CustomAlert::showError(startOutcomeTitle(serviceReach(*outcome), StartOccasion::save),
                         storedButNotServedText(*outcome), pageWindow());
}

// ---- the logs card -----------------------------------------------------------------------

void SettingsViewController::clearLogsFromSettings() {
  // Empty or whitespace-only log text means there is nothing to clear, and no alert is shown.
  if (logger_.currentLogText().trimmed().isEmpty()) return;
  QPointer<SettingsViewController> self(this);
  // The callback may run after the page is gone: the manager is captured as a plain pointer and
  // the page only through the QPointer.
  logger_.clearLogs([self, manager = coreServer_](bool cleared) {
    // A failed clear leaves the core's side as it was too.
    if (cleared && manager != nullptr) manager->clearDisplayedLogs();
    // With the page gone the alert has no parent window.
    QWidget* window = self != nullptr ? self->pageWindow() : nullptr;
    if (cleared) {
      CustomAlert::showSuccess(localized(QStringLiteral("logs.clear")), localized(QStringLiteral("logs.cleared")), window);
    } else {
      CustomAlert::showError(localized(QStringLiteral("logs.clear")), localized(QStringLiteral("logs.clear_failed")),
                             window);
    }
  });
}

void SettingsViewController::revealLogFile() {
  // Asks the platform to show the logger's file in the system file browser.
  PlatformServices::fileRevealer().reveal(logger_.logFileURL());
}

}  // namespace orvanta
