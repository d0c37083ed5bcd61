/*
 * Shows the connected extension instances as a grid of cards, or a centred empty view when there
 * are none. The page builds its widgets once, then listens for theme, language and instance-change
 * notifications. Each time it is shown, and on every press of its refresh button, it asks the
 * fetcher for the list on a background queue and applies the result on the main queue. Applying
 * stores the list, builds the cards again and places them in one or two columns, whichever fit the
 * scroll area's viewport; a filter on that viewport places them again when that count changes.
 * Idle state and the "ago" times are read from a clock that tests may replace.
 */
#include "panels/instances_panel_view_controller.hpp"

#include "panels/eliding_label.hpp"
#include "panels/panel_helpers.hpp"
#include "platform/global_queue.hpp"
#include "platform/main_queue.hpp"
#include "platform/notification_center.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/focus_card.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {
namespace {

// The grid's columns where the page is wide enough; fewer where it is not.
constexpr int maxColumns = 2;
// The grid's width when it holds no cards, and its starting width before any list arrives.
constexpr int emptyGridWidth = 600;
// How long the "refreshed" title stays on the refresh button before updateText restores the usual
// one.
constexpr int restoreTitleMs = 1500;
// An id keeps this many characters in its pill, and as a card's title when the instance has no
// name.
constexpr int idPillCharacters = 16;

QLabel* makeElidingLabel(const QString& shownText, const QFont& font, const QColor& color, QWidget* parent,
                         const QString& wholeText = {}) {
  auto* label = new ElidingLabel(shownText, parent, wholeText);
  label->setFont(font);
  setTextColor(label, color);
  return label;
}

// The pill text of an id: its first 16 characters as they are shown, with
// "..." only when that cut something off.
QString shortenedId(const QString& id) {
  // The cut is made before escaping, so escaped characters never count against the 16: a
  // 20-character id shows its first 16 followed by "...", while a 16-character one shows whole,
  // with none.
  bool cut = false;
  const QString shown = escapeControlCharacters(keptCharacters(id, idPillCharacters, &cut));
  return cut ? shown + QStringLiteral("...") : shown;
}

}  // namespace

// The clock defaults to the current time. updateText runs after setupUI because the labels are
// created without their localized texts.
InstancesPanelViewController::InstancesPanelViewController(QWidget* parent, std::shared_ptr<InstancesFetcher> instances)
    : Panel(parent), instancesFetcher_(std::move(instances)), clock_([] { return QDateTime::currentDateTime(); }) {
  setupUI();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) {
    handleThemeChange();
  });
  center.addObserver(this, LanguageManager::languageDidChangeNotification, [this](const Notification&) {
    handleLanguageChange();
  });
  center.addObserver(this, TarnlinkCoreManager::instancesDidChangeNotification,
                     [this](const Notification& notice) { handleInstancesDidChange(notice); });
  updateText();
}

// Replaces the time source that now reads; cards already built keep the idle state and times they
// were made with until the grid is rebuilt.
void InstancesPanelViewController::setClock(Clock clock) { clock_ = std::move(clock); }

QDateTime InstancesPanelViewController::now() const { return clock_(); }

// ---- building ---------------------------------------------------------------------

void InstancesPanelViewController::setupUI() {
  headerImageView_ =
      makeSymbolView(QStringLiteral("server.rack"), 20, FontWeight::semibold, Palette::accent, this);
  headerImageView_->setFixedSize(24, 24);
  titleLabel_ = makeLabel({}, DSV2::fontTitleLg(), Palette::primaryText(), this);
  // This literal is replaced by the localized subtitle as soon as updateText runs.
  subtitleLabel_ = makeLabel(QStringLiteral("REAL-TIME EXTENSION HEALTH & BRIDGE METRICS"), DSV2::fontLabelSm(),
                             Palette::caption(), this);

  refreshButton_ = new FlatButton(QString(), this);
  refreshButton_->setImage(SymbolImage::named(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh")));
  refreshButton_->setMinimumHeight(32);
  refreshButton_->setCursor(Qt::PointingHandCursor);
  connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshClicked(); });

  headerSeparator_ = new Panel(this);

  auto* iconRow = new QHBoxLayout;
  iconRow->setSpacing(8);
  iconRow->addWidget(headerImageView_, 0, Qt::AlignVCenter);
  iconRow->addWidget(titleLabel_, 0, Qt::AlignVCenter);
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(0);
  headerRow->addLayout(iconRow);
  headerRow->addStretch(1);
  headerRow->addWidget(refreshButton_, 0, Qt::AlignVCenter);
  auto* header = new QVBoxLayout;
  header->addLayout(headerRow);
  header->addWidget(subtitleLabel_);
  // Must run before layOutPage, which takes the scroll area this creates.
  setupGridView();
  layOutPage(this, header, headerSeparator_, scrollView_);

  // Created as a plain child of the page, outside the layout, so it floats over the page and
  // placeEmptyView positions it by hand.
  setupEmptyView();
  // The theme handler's colours apply from the start, so a page built in a
  // theme and one switched to it look the same.
  applyTheme();
}

void InstancesPanelViewController::setupGridView() {
  gridView_ = new QWidget;
  gridView_->setFixedSize(emptyGridWidth, 400);
  scrollView_ = makeClearScrollArea(gridView_, false, Qt::ScrollBarAsNeeded, this);
  // A card wider than the page can still be scrolled to.
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The viewport's resizes and shows reach eventFilter, where the cards are placed again once the
  // number of columns that fit changes.
  scrollView_->viewport()->installEventFilter(this);
}

bool InstancesPanelViewController::eventFilter(QObject* watched, QEvent* event) {
  const bool placeChanged = event->type() == QEvent::Resize || event->type() == QEvent::Show;
  // A width change that keeps the same column count costs nothing, and an empty grid is never
  // placed; the event always continues to the base filter.
  if (watched == scrollView_->viewport() && placeChanged && !instances_.isEmpty() &&
      columnsThatFit() != gridColumns_) {
    placeCards();
  }
  return Panel::eventFilter(watched, event);
}

int InstancesPanelViewController::columnsThatFit() const {
  // Until the page is laid out on screen its width means nothing: the
  // grid keeps its full width, and is placed again when it shows.
  if (!scrollView_->isVisible()) return maxColumns;
  const int room = scrollView_->viewport()->width();
  // Adding one spacing on both sides counts how many cards fit with a gap only between them: were
  // cards 300 wide with 20 between, a 640-pixel viewport gives 660 / 320 = 2 columns and a
  // 619-pixel one gives 1. The result is clamped to 1 and 2, so a very narrow page still shows one
  // column and scrolls sideways.
  return std::clamp((room + cardSpacing) / (cardWidth + cardSpacing), 1, maxColumns);
}

void InstancesPanelViewController::setupEmptyView() {
  // Built once; it keeps the colours of the theme it was built in.
  emptyView_ = new QWidget(this);
  emptyIconView_ = new ImageView(emptyView_);
  // Without the symbol the icon view gets no image but keeps its 36 × 36 size, so the texts stay
  // where they would be.
  if (const std::optional<SymbolImage> image = SymbolImage::named(QStringLiteral("wifi.slash"))) {
    emptyIconView_->setImage(image->withConfiguration(36, FontWeight::thin));
  }
  emptyIconView_->setTint(Palette::caption());
  emptyIconView_->setFixedSize(36, 36);
  emptyTextLabel_ = makeLabel({}, DSV2::fontBodyLg(), Palette::secondaryText(), emptyView_);
  emptyTextLabel_->setAlignment(Qt::AlignCenter);
  emptyHintLabel_ = makeLabel({}, DSV2::fontBodySm(), Palette::caption(), emptyView_);
  emptyHintLabel_->setAlignment(Qt::AlignCenter);
  emptyHintLabel_->setWordWrap(true);
  auto* stack = new QVBoxLayout(emptyView_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  stack->addWidget(emptyIconView_, 0, Qt::AlignHCenter);
  stack->addWidget(emptyTextLabel_);
  stack->addWidget(emptyHintLabel_);
  emptyView_->hide();
}

void InstancesPanelViewController::placeEmptyView() {
  const QFontMetrics hintMetrics(emptyHintLabel_->font());
  const QFontMetrics textMetrics(emptyTextLabel_->font());
  // The view is as wide as the widest of its two texts and the 36-pixel icon, plus 2.
  const int natural = std::max({hintMetrics.horizontalAdvance(emptyHintLabel_->text()),
                                textMetrics.horizontalAdvance(emptyTextLabel_->text()), 36}) +
                      2;
  // The width is capped at the page's width less 40 and never falls below 0; the height comes from
  // the layout at that width, so a wrapped hint gets its lines.
  const int emptyWidth = std::max(0, std::min(natural, width() - 40));
  const int emptyHeight = emptyView_->layout()->heightForWidth(emptyWidth);
  // Centred horizontally and 40 pixels below the vertical middle: on an 800 × 600 page with a
  // 300-wide, 100-tall view, it sits at (250, 290).
  emptyView_->setGeometry((width() - emptyWidth) / 2, height() / 2 + 40 - emptyHeight / 2, emptyWidth,
                          emptyHeight);
}

void InstancesPanelViewController::resizeEvent(QResizeEvent* event) {
  Panel::resizeEvent(event);
  placeEmptyView();
}

void InstancesPanelViewController::showEvent(QShowEvent* event) {
  Panel::showEvent(event);
  // Every show fetches the list anew, so coming back to the page never leaves a stale grid.
  refresh();
}

// ---- texts and theme --------------------------------------------------------------

void InstancesPanelViewController::updateText() {
  titleLabel_->setText(localized(QStringLiteral("instances.title")));
  subtitleLabel_->setText(localized(QStringLiteral("instances.subtitle")));
  refreshButton_->setText(localized(QStringLiteral("instances.refresh")));
  // The title colour and font are set here as well, undoing the plain style refreshClicked gives
  // the button.
  refreshButton_->setTitleColor(Palette::primaryText());
  refreshButton_->setFont(DSV2::fontLabelMd());
  emptyTextLabel_->setText(localized(QStringLiteral("instances.empty")));
  emptyHintLabel_->setText(localized(QStringLiteral("instances.empty.hint")));
  // The new texts change the empty view's natural width, so it is placed again.
  placeEmptyView();
}

void InstancesPanelViewController::applyTheme() {
  setBackgroundColor(Palette::page());
  setTextColor(titleLabel_, Palette::primaryText());
  setTextColor(subtitleLabel_, Palette::secondaryText());
  reapplyThemedTint(headerImageView_);
  // The empty view is left out here: it keeps the colours of the theme it was built in. Cards take
  // the new theme only when they are built again.
  headerSeparator_->setBackgroundColor(Palette::line(0.8));
  refreshButton_->setLayerStyle({.background = Palette::surface(),
                                 .cornerRadius = 12,
                                 .borderWidth = 1,
                                 .borderColor = Palette::controlBorder(0.1)});
  refreshButton_->setTint(Palette::primaryText());
}

void InstancesPanelViewController::handleLanguageChange() {
  updateText();
  // The cards are built again, so every text follows the language at once.
  rebuildGridView();
}

void InstancesPanelViewController::handleThemeChange() {
  applyTheme();
  // updateText runs again because it sets the refresh button's title colour from the palette in
  // force.
  updateText();
  rebuildGridView();
  update();
}

// ---- the list -----------------------------------------------------------------------

void InstancesPanelViewController::refresh() {
  // The guard turns null if the page is destroyed while the fetch runs, and the main-queue step
  // checks it before touching the page.
  QPointer<InstancesPanelViewController> self(this);
  // The task holds the fetcher, never the page or the manager: either may
  // be gone before it runs.
  runOnGlobalQueue([self = std::move(self), fetcher = instancesFetcher_]() mutable {
    QList<InstanceSnapshot> list;
    // With no fetcher the list stays empty, and the page shows its empty view.
    if (fetcher != nullptr) list = fetcher->connectedInstances();
    // Widgets are touched only back on the main queue; the list is moved into that step rather
    // than copied.
    runOnMainQueue([self = std::move(self), list = std::move(list)] {
      if (self != nullptr) self->applyInstances(list);
    });
  });
}

void InstancesPanelViewController::handleInstancesDidChange(const Notification& notification) {
  const QVariant value = notification.userInfo.value(QStringLiteral("instances"));
  // A notice carrying a list of exactly this type is applied directly; a missing key (an invalid
  // value) or a value of any other type falls back to a fetch.
  if (value.metaType() == QMetaType::fromType<QList<InstanceSnapshot>>()) {
    applyInstances(value.value<QList<InstanceSnapshot>>());
    return;
  }
  refresh();
}

void InstancesPanelViewController::applyInstances(const QList<InstanceSnapshot>& instances) {
  instances_ = instances;
  // The grid is rebuilt on every apply, even when the list is unchanged.
  rebuildGridView();
  scrollView_->setVisible(!instances_.isEmpty());
  emptyView_->setVisible(instances_.isEmpty());
  if (emptyView_->isVisible()) {
    placeEmptyView();
    // Raised because the empty view and the scroll area are both children of the page, and the
    // empty view must draw on top.
    emptyView_->raise();
  }
}

void InstancesPanelViewController::refreshClicked() {
  refresh();
  // The plain title replaces the styled one until the restore, in the
  // button's text colour for the theme in force.
  refreshButton_->setText(localized(QStringLiteral("instances.refreshed")));
  refreshButton_->setFont(systemFont(13));
  refreshButton_->setTitleColor(Palette::primaryText());
  runOnMainQueueAfter(restoreTitleMs, this, [this] { updateText(); });
}

// ---- the grid and its cards ------------------------------------------------------------

void InstancesPanelViewController::rebuildGridView() {
  // Only cards are direct children of the grid, so this removes every card of the previous list.
  for (QWidget* card : gridView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete card;
  const int count = static_cast<int>(instances_.size());
  if (count == 0) {
    // With no cards the grid keeps its empty width and no height; the column count in force is
    // left as it was, since eventFilter never places an empty grid.
    gridView_->setFixedSize(emptyGridWidth, 0);
    return;
  }
  for (int i = 0; i < count; ++i) {
    QWidget* card = createInstanceCard(instances_[i]);
    card->setParent(gridView_);
    // Cards are parented after creation, and a child added to a widget that is already shown stays
    // hidden until it is shown itself.
    card->show();
  }
  placeCards();
}

// Both callers reach this only with at least one card; it records the column count so eventFilter
// can tell when it changes.
void InstancesPanelViewController::placeCards() {
  // Cards fill the grid left to right, then top to bottom, in list order.
  const QList<QWidget*> cards = gridView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  const int count = static_cast<int>(cards.size());
  gridColumns_ = columnsThatFit();
  // Rounds up: 3 cards in 2 columns take (3 + 1) / 2 = 2 rows, and the third card goes to column 0
  // of row 1.
  const int rows = (count + gridColumns_ - 1) / gridColumns_;
  gridView_->setFixedSize(gridColumns_ * cardWidth + (gridColumns_ - 1) * cardSpacing,
                          rows * cardHeight + (rows - 1) * cardSpacing);
  for (int i = 0; i < count; ++i) {
    cards[i]->setGeometry((i % gridColumns_) * (cardWidth + cardSpacing), (i / gridColumns_) * (cardHeight + cardSpacing),
                          cardWidth, cardHeight);
  }
}

QWidget* InstancesPanelViewController::createInstanceCard(const InstanceSnapshot& instance) {
  // Elapsed whole seconds since the instance was last seen, by the page's clock; a last-seen time
  // in the future gives a negative count and so counts as active.
  const qint64 elapsed = instance.lastSeenAt.msecsTo(now()) / 1000;
  const bool idle = elapsed > activeSeconds;
  const QColor status = idle ? Palette::secondaryText() : Palette::success();
  // A client of exactly that name gets the network symbol in the accent colour; any other gets the
  // cpu symbol in the info colour.
  const bool wrenfold = instance.clientName == QLatin1String("wrenfold");

  // Reached with Tab, so that every card can be scrolled to and read.
  auto* card = new FocusCard;
  card->setObjectName(QStringLiteral("instanceCard"));
  // Outside texts are cut first, so their length never costs the card. The
  // card is read as its client and name, cut as a pill cuts them, with its
  // state; its id follows as its description.
  const QString title = instance.instanceName && !instance.instanceName->isEmpty()
                            ? shownName(*instance.instanceName)
                            : shortenedId(instance.instanceId);
  const QString state = localized(idle ? QStringLiteral("instances.idle") : QStringLiteral("instances.active"));
  card->setAccessibleName(readText(shownText(instance.clientName) + QLatin1Char(' ') + title,
                                   std::max<qsizetype>(1, readCharacters - 2 - state.size())) +
                          QStringLiteral(", ") + state);
  // "ID: " takes 4 characters of the budget.
  card->setAccessibleDescription(QStringLiteral("ID: ") + readText(shownText(instance.instanceId), readCharacters - 4));
  card->setLayerStyle({.background = Palette::surface(0.4),
                       .cornerRadius = 16,
                       .borderWidth = 1,
                       .borderColor = Palette::controlBorder(0.1)});

  // Top row: icon box, name and version, badge.
  auto* iconBox = new Panel(card);
  iconBox->setFixedSize(40, 40);
  iconBox->setLayerStyle({.background = Palette::inset(),
                          .cornerRadius = 10,
                          .borderWidth = 1,
                          .borderColor = Palette::controlBorder(0.1)});
  ImageView* clientIcon =
      wrenfold ? makeSymbolView(QStringLiteral("network"), 18, FontWeight::medium, Palette::accent, iconBox)
               : makeSymbolView(QStringLiteral("cpu"), 18, FontWeight::medium, Palette::info, iconBox);
  clientIcon->setObjectName(QStringLiteral("clientIcon"));
  clientIcon->setGeometry(10, 10, 20, 20);

  // The client's name and version come from the extension: each is cut
  // with "…" where the column ends, whole in its tooltip. The version is
  // bounded before the "v" goes in front, so no length of it is copied.
  QLabel* clientName =
      makeElidingLabel(shownText(instance.clientName), DSV2::fontTitleMd(), Palette::primaryText(), card);
  clientName->setObjectName(QStringLiteral("clientName"));
  QLabel* version = makeElidingLabel(QStringLiteral("v") + shownText(instance.clientVersion), DSV2::fontMonoSm(),
                                     Palette::secondaryText(), card);
  version->setObjectName(QStringLiteral("version"));
  auto* nameColumn = new QVBoxLayout;
  nameColumn->setSpacing(2);
  nameColumn->addWidget(clientName);
  nameColumn->addWidget(version);

  auto* badge = new Panel(card);
  badge->setObjectName(QStringLiteral("badge"));
  badge->setFixedHeight(22);
  // The badge is filled with the status colour at a tenth of its strength.
  QColor badgeFill = status;
  badgeFill.setAlphaF(0.1F);
  badge->setLayerStyle({.background = badgeFill,
                        .cornerRadius = 10,
                        .borderWidth = 1,
                        .borderColor = idle ? Palette::controlBorder(0.2)
                                            : Palette::success(0.2)});
  auto* dot = new Panel(badge);
  dot->setFixedSize(7, 7);
  // A corner radius of half the 7-pixel side makes the dot a circle.
  dot->setLayerStyle({.background = status, .cornerRadius = 3.5});
  auto* badgeText = makeLabel(localized(idle ? QStringLiteral("instances.idle") : QStringLiteral("instances.active")),
                              systemFont(10, FontWeight::bold), status, badge);
  badgeText->setObjectName(QStringLiteral("badgeText"));
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(8, 0, 10, 0);
  badgeRow->setSpacing(6);
  badgeRow->addWidget(dot, 0, Qt::AlignVCenter);
  badgeRow->addWidget(badgeText, 0, Qt::AlignVCenter);

  auto* topRow = new QHBoxLayout;
  topRow->setSpacing(12);
  topRow->addWidget(iconBox, 0, Qt::AlignVCenter);
  // The column takes the room between the icon and the badge, which stays
  // at the right end.
  topRow->addLayout(nameColumn, 1);
  topRow->addWidget(badge, 0, Qt::AlignVCenter);

  // Pills: the instance's name when it has one, then its id.
  auto* pills = new QVBoxLayout;
  pills->setSpacing(8);
  // The name pill appears only with a non-empty name; the id pill always follows.
  if (instance.instanceName && !instance.instanceName->isEmpty()) {
    QWidget* name = createPill(QStringLiteral("NAME:"), title, Palette::success);
    name->setObjectName(QStringLiteral("namePill"));
    pills->addWidget(name);
  }
  // The pill shows the 16-character head, while its tooltip holds the whole id as shownText made
  // it.
  QWidget* id = createPill(QStringLiteral("ID:"), shortenedId(instance.instanceId), Palette::secondaryText,
                           shownText(instance.instanceId));
  id->setObjectName(QStringLiteral("idPill"));
  pills->addWidget(id);

  auto* divider = new Panel(card);
  divider->setFixedHeight(1);
  divider->setBackgroundColor(Palette::line(0.8));

  // Metrics. Nothing measures a latency: an active card shows a dash, not a
  // made-up figure.
  QWidget* first = idle ? createMetric(localized(QStringLiteral("instances.last_seen")),
                                       timeAgoString(instance.lastSeenAt), Palette::secondaryText(), Qt::AlignLeft)
                        : createMetric(localized(QStringLiteral("instances.latency")), QStringLiteral("—"),
                                       Palette::info(), Qt::AlignLeft);
  first->setObjectName(QStringLiteral("metric1"));
  QWidget* second = createMetric(localized(QStringLiteral("instances.connected_since")),
                                 instance.connectedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                 Palette::primaryText(), Qt::AlignHCenter);
  second->setObjectName(QStringLiteral("metric2"));
  QWidget* third = createMetric(localized(QStringLiteral("instances.status")),
                                localized(instance.isTemporary ? QStringLiteral("common.legacy")
                                                               : QStringLiteral("instances.active")),
                                Palette::primaryText(), Qt::AlignRight);
  third->setObjectName(QStringLiteral("metric3"));
  auto* metrics = new QHBoxLayout;
  metrics->setSpacing(0);
  // The metrics are created without a parent and moved into the card; equal stretch gives each a
  // third of the row.
  for (QWidget* metric : {first, second, third}) {
    metric->setParent(card);
    metrics->addWidget(metric, 1, Qt::AlignTop);
  }

  auto* content = new QVBoxLayout(card);
  content->setContentsMargins(20, 20, 20, 20);
  content->setSpacing(14);
  content->addLayout(topRow);
  content->addLayout(pills);
  content->addWidget(divider);
  content->addLayout(metrics);
  // The stretch keeps the content at the top of the card, whose height placeCards fixes.
  content->addStretch(1);
  return card;
}

QWidget* InstancesPanelViewController::createPill(const QString& prefix, const QString& shownValue,
                                                  const ColorPair& tint, const QString& wholeValue) {
  // The tint is called with no factor for the prefix colour, and with 0.08, 0.15 and 0.8 for the
  // fill, the border and the value text.
  const QColor color = tint();
  auto* pill = new Panel;
  pill->setFixedHeight(24);
  pill->setLayerStyle({.background = tint(0.08),
                       .cornerRadius = 6,
                       .borderWidth = 1,
                       .borderColor = tint(0.15)});
  auto* prefixLabel = makeLabel(prefix, DSV2::fontMonoSm(), color, pill);
  prefixLabel->setObjectName(QStringLiteral("pillPrefix"));
  // A long value is cut with "…" at the pill's end; the tooltip holds it
  // whole (the whole value, where the pill shows a head of it).
  QLabel* valueLabel = makeElidingLabel(shownValue, DSV2::fontMonoSm(), tint(0.8), pill, wholeValue);
  valueLabel->setObjectName(QStringLiteral("pillValue"));
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(6);
  row->addWidget(prefixLabel, 0, Qt::AlignVCenter);
  // Only the value stretches, so a long value is the part that narrows and gets cut, while the
  // prefix keeps its full width.
  row->addWidget(valueLabel, 1, Qt::AlignVCenter);
  return pill;
}

QWidget* InstancesPanelViewController::createMetric(const QString& title, const QString& value, const QColor& color,
                                                    Qt::Alignment alignment) {
  auto* metric = new QWidget;
  // Ignoring the width hint lets the three metrics share the row equally, whatever the width of
  // their texts.
  metric->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* titleLabel = makeLabel(title, systemFont(11), Palette::caption(), metric);
  titleLabel->setObjectName(QStringLiteral("metricTitle"));
  titleLabel->setAlignment(alignment | Qt::AlignVCenter);
  auto* valueLabel = makeLabel(value, DSV2::fontMonoMd(), color, metric);
  valueLabel->setObjectName(QStringLiteral("metricValue"));
  valueLabel->setAlignment(alignment | Qt::AlignVCenter);
  auto* column = new QVBoxLayout(metric);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(titleLabel);
  column->addWidget(valueLabel);
  return metric;
}

QString InstancesPanelViewController::timeAgoString(const QDateTime& date) const {
  // The largest unit reached wins, and integer division truncates: 59 seconds give 59 s, 3 599
  // give 59 m, 90 000 give 1 d. A negative count, from a date in the future, stays in seconds.
  const qint64 seconds = date.msecsTo(now()) / 1000;
  qint64 number = seconds;
  QString unit = QStringLiteral("instances.unit_s");
  if (seconds >= 86400) {
    number = seconds / 86400;
    unit = QStringLiteral("instances.unit_d");
  } else if (seconds >= 3600) {
    number = seconds / 3600;
    unit = QStringLiteral("instances.unit_h");
  } else if (seconds >= 60) {
    number = seconds / 60;
    unit = QStringLiteral("instances.unit_m");
  }
  // The localized "ago" format is filled with the number and the localized unit, in that order.
  return fillFormat(localized(QStringLiteral("instances.time_ago")), {QString::number(number), localized(unit)});
}

}  // namespace orvanta
