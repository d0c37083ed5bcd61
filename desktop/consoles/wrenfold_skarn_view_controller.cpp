#include "consoles/wrenfold_skarn_view_controller.hpp"

#include "consoles/api_table_view.hpp"
#include "consoles/console_style.hpp"
#include "consoles/curl_highlighter.hpp"
#include "platform/global_queue.hpp"
#include "platform/main_queue.hpp"
#include "ui/accessible_role.hpp"
#include "ui/bright_scroller.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/fonts.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/passthrough_views.hpp"
#include "ui/plain_tool_tip.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {

// The picker's items: the tooltip of an item is laid out from its text
// only when it is asked for (the pointer rests on the row, or the item
// becomes the current one), so a list of long names and ids costs no
// layout of tooltips nobody reads.
class InstanceItems : public QStandardItemModel {
public:
  // The role holding an item's tooltip as plain text.
  static constexpr int toolTipTextRole = Qt::UserRole + 1;

  using QStandardItemModel::QStandardItemModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::ToolTipRole) {
      const QVariant text = QStandardItemModel::data(index, toolTipTextRole);
      if (text.isValid()) return plainToolTip(text.toString());
    }
    return QStandardItemModel::data(index, role);
  }
};

// The instance picker: a pop-up button in the light look in both themes,
// whose closed face shows the current item's title in that item's colour.
// Its face is as wide as the title up to a bound and shrinks with its row;
// a title that does not fit ends in "…" (the whole title is the tooltip),
// and the list it pops up is no wider than the page it sits on.
class InstancePopup : public QComboBox {
public:
  // The narrowest the row may squeeze it, in characters of its font.
  static constexpr int minTitleCharacters = 6;

  explicit InstancePopup(QWidget* page) : page_(page) {
    setModel(new InstanceItems(this));
    setPalette(QApplication::style()->standardPalette());
    // Its width never follows every item's length; sizeHint() decides it.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The list's rows drawn as list items, cut at their end like the face:
    // the menu look some styles give them cuts a long title in its middle,
    // and a title already cut to its shown head then shows "…" twice.
    setItemDelegate(new QStyledItemDelegate(this));
    view()->setTextElideMode(Qt::ElideRight);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nameComboBoxByAccessibleName(this);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { showCurrentItem(); });
  }

  // The current item's tooltip becomes the picker's; what assistive
  // technology reads as its description is the item's text itself (its
  // head, as the item gives it), never the rich text of the tooltip.
  void showCurrentItem() {
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
    const QString read = itemData(currentIndex(), Qt::AccessibleTextRole).toString();
    setAccessibleDescription(read.isEmpty() ? currentText() : read);
    updateGeometry();
  }

  // What the closed face shows of the current title at the picker's size:
  // its head, ending in "…" where the head or the room cut it.
  QString faceTitle() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(titleHead(currentText()), Qt::ElideRight, field.width());
  }

  QSize sizeHint() const override { return faceSize(titleWidth()); }
  QSize minimumSizeHint() const override {
    return faceSize(std::min(titleWidth(), fontMetrics().horizontalAdvance(QLatin1Char('x')) * minTitleCharacters));
  }

  void showPopup() override {
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    if (popup == window() || page_ == nullptr) return;
    const QRect bound(page_->mapToGlobal(QPoint(0, 0)), page_->size());
    QRect placed = popup->geometry();
    placed.setWidth(std::min(placed.width(), bound.width()));
    if (placed.right() > bound.right()) placed.moveRight(bound.right());
    if (placed.left() < bound.left()) placed.moveLeft(bound.left());
    popup->setGeometry(placed);
  }

protected:
  void focusInEvent(QFocusEvent* event) override {
    focusRing_.focusIn(event->reason());
    QComboBox::focusInEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    paintPopup();
    // The program's own ring instead of the style's frame.
    if (!focusRing_.shown(*this)) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), focusRingRadius);
  }

private:
  static constexpr qreal focusRingRadius = 6;
  FocusRingState focusRing_;

  void paintPopup() {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    const QVariant color = itemData(currentIndex(), Qt::ForegroundRole);
    if (color.canConvert<QColor>()) {
      for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        option.palette.setColor(group, QPalette::ButtonText, color.value<QColor>());
        option.palette.setColor(group, QPalette::Text, color.value<QColor>());
      }
    }
    option.currentText = faceTitle();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }

private:
  // Characters of a title ever measured for the face: far more than the
  // widest face holds.
  static constexpr qsizetype measuredCharacters = 256;

  // The head of a title that is ever measured, with "…" where it cut the
  // title.
  static QString titleHead(const QString& title) {
    QString head = leadingCharacters(title, measuredCharacters);
    if (head.size() < title.size()) head += QChar(0x2026);
    return head;
  }

  // The width of what the face shows at most, the mark of a cut included:
  // a title of one letter with a long tail of marks keeps room for the
  // letter and the "…".
  int titleWidth() const {
    return std::min(fontMetrics().horizontalAdvance(titleHead(currentText())),
                    WrenfoldSkarnViewController::pickerMaxTitleWidth);
  }

  QSize faceSize(int textWidth) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(textWidth, fontMetrics().height()), this);
  }

  QWidget* page_;
};

namespace {

using consoles::charFormat;
using consoles::foreground;
using consoles::Matches;

// Paragraph styles of the rendered description.
constexpr ParagraphStyle titleParagraph{.lineSpacing = 2, .paragraphSpacing = 16, .paragraphSpacingBefore = 0};
constexpr ParagraphStyle headingParagraph{.lineSpacing = 2, .paragraphSpacing = 8, .paragraphSpacingBefore = 12};
constexpr ParagraphStyle bodyParagraph{.lineSpacing = 6, .paragraphSpacing = 16, .paragraphSpacingBefore = 0};
constexpr ParagraphStyle codeParagraph{.lineSpacing = 4, .paragraphSpacing = 16, .paragraphSpacingBefore = 0};

const QString wrenfoldClientName = QStringLiteral("wrenfold");
const QString lineFeed = QStringLiteral("\n");

constexpr int listWidth = 300;
constexpr int columnSpacing = 16;
constexpr int containerRadius = 24;
constexpr int refreshButtonSide = 32;

}  // namespace

// ---- descriptions ----------------------------------------------------------------------

QStringList WrenfoldSkarnViewController::apiDocsCandidateURLs() {
  // The bundle's copy, then the working directory's, then the front end's
  // source folder below the working directory. No development folder under
  // the home directory is looked in.
  QStringList candidates;
  if (const std::optional<QString> resource = apidocs::bundleResource(QStringLiteral("api_docs"), QStringLiteral("json"))) {
    candidates.append(*resource);
  }
  const QDir workingDirectory = QDir::current();
  candidates.append(workingDirectory.absoluteFilePath(QStringLiteral("api_docs.json")));
  candidates.append(workingDirectory.absoluteFilePath(QStringLiteral("TarnlinkMac/api_docs.json")));
  return candidates;
}

void WrenfoldSkarnViewController::loadDocs() {
  for (const QString& candidate : apiDocsCandidateURLs()) {
    const apidocs::FileContents contents = apidocs::readWholeFile(candidate);
    if (!contents.bytes) continue;
    apidocs::Decoding<ApiDoc> decoding = ApiDoc::decodeList(*contents.bytes, ApiDocFormat::wrenfold);
    if (!decoding.docs) {
      apidocs::printLine(QStringLiteral("[TarnlinkMac] JSON Decode Error from ") + candidate + QStringLiteral(": ") +
                         decoding.error);
      continue;
    }
    docs_ = std::move(*decoding.docs);
    apidocs::printLine(QStringLiteral("[TarnlinkMac] Loaded api_docs.json from ") + candidate);
    return;
  }
}

// ---- building the page -----------------------------------------------------------------

WrenfoldSkarnViewController::WrenfoldSkarnViewController(QWidget* parent, std::shared_ptr<InstancesFetcher> instances)
    : QWidget(parent), instancesFetcher_(std::move(instances)) {
  loadDocs();
  buildView();
  nameControls();

  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) { handleThemeChange(); });
  center.addObserver(this, LanguageManager::languageDidChangeNotification,
                     [this](const Notification&) { handleLanguageChange(); });
  center.addObserver(this, TarnlinkCoreManager::instancesDidChangeNotification,
                     [this](const Notification& notification) { handleInstancesDidChange(notification); });

  headerTitleLabel_->setText(localized("wrenfold.title"));
  loadInstances();
}

WrenfoldSkarnViewController::~WrenfoldSkarnViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

QString WrenfoldSkarnViewController::instancePickerFace() const { return instancePopup_->faceTitle(); }

QComboBox* WrenfoldSkarnViewController::instancePopup() const { return instancePopup_; }

void WrenfoldSkarnViewController::buildView() {
  auto* body = new QHBoxLayout;
  body->setSpacing(columnSpacing);
  body->addWidget(makeListContainer());
  body->addWidget(makeRightColumn(), 1);
  headerSeparator_ = consoles::buildPageFrame(this, makeHeader(), body).separator;

  applyPageColors();
  reloadTable();
  selectDefaultRow();
}

QWidget* WrenfoldSkarnViewController::makeHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  const consoles::HeaderTitle title = consoles::addHeaderTitle(row, QStringLiteral("network"));
  headerImageView_ = title.icon;
  headerTitleLabel_ = title.label;
  return header;
}

QWidget* WrenfoldSkarnViewController::makeListContainer() {
  listContainer_ = new Panel;
  listContainer_->setFixedWidth(listWidth);
  auto* layout = new QVBoxLayout(listContainer_);
  // The list scrolls inside the rounded container, clear of its corners.
  layout->setContentsMargins(1, containerRadius / 2, 1, containerRadius / 2);
  tableView_ = new ApiTableView;
  layout->addWidget(tableView_);
  connect(tableView_, &ApiTableView::selectionDidChange, this, [this] { tableViewSelectionDidChange(); });
  return listContainer_;
}

QWidget* WrenfoldSkarnViewController::makePickerRow() {
  auto* pickerRow = new QWidget;
  auto* row = new QHBoxLayout(pickerRow);
  row->setContentsMargins(16, 0, 0, 0);
  row->setSpacing(8);

  instanceLabel_ = new QLabel(localized("wrenfold.target_instance"));
  instanceLabel_->setFont(DSV2::fontLabelSm());

  instancePopup_ = new InstancePopup(this);
  instanceLabel_->setBuddy(instancePopup_);
  instancePopup_->setFont(DSV2::fontMonoSm());

  refreshInstancesButton_ = new FlatButton(refreshFrames[0]);
  refreshInstancesButton_->setFont(systemFont(14, FontWeight::semibold));
  refreshInstancesButton_->setFixedSize(refreshButtonSide, refreshButtonSide);
  connect(refreshInstancesButton_, &QPushButton::clicked, this, [this] { refreshInstancesClicked(); });

  row->addWidget(instanceLabel_, 0, Qt::AlignVCenter);
  row->addWidget(instancePopup_, 0, Qt::AlignVCenter);
  row->addWidget(refreshInstancesButton_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return pickerRow;
}

QWidget* WrenfoldSkarnViewController::makeRightColumn() {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(makePickerRow());

  auto* detailFrame = new TerminalScrollView;
  mainRightScrollView_ = detailFrame;
  auto* frame = new QVBoxLayout(mainRightScrollView_);
  frame->setContentsMargins(1, 1, 1, 1);
  detailTextView_ = new QTextEdit;
  detailTextView_->setFrameShape(QFrame::NoFrame);
  detailTextView_->setReadOnly(true);
  detailTextView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  detailTextView_->setFont(DSV2::fontBodyMd());
  detailTextView_->document()->setDefaultFont(DSV2::fontBodyMd());
  detailTextView_->document()->setDocumentMargin(16);
  detailTextView_->setLineWrapMode(QTextEdit::WidgetWidth);
  // The container's rounded fill shows through.
  detailTextView_->setAutoFillBackground(false);
  detailTextView_->viewport()->setAutoFillBackground(false);
  detailTextView_->setVerticalScrollBar(new BrightScroller);
  detailTextView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  detailTextView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->addWidget(detailTextView_);
  detailFrame->showFocusOf(detailTextView_);
  layout->addWidget(mainRightScrollView_, 1);
  return column;
}

// Every colour of the page that follows the theme, but the rows and the
// rendered description.
void WrenfoldSkarnViewController::applyPageColors() {
  consoles::applyPageFrameColors(this, headerSeparator_);
  headerImageView_->setTint(Palette::accent());
  setTextColor(headerTitleLabel_, Palette::primaryText());
  setTextColor(instanceLabel_, Palette::caption());
  listContainer_->setLayerStyle(
      {.background = Palette::page(), .cornerRadius = containerRadius, .borderWidth = 1, .borderColor = Palette::border()});
  // The list keeps the toolkit's own scroller, in the page's colours.
  tableView_->verticalScrollBar()->setPalette(QPalette(Palette::inset(), Palette::page()));
  mainRightScrollView_->setLayerStyle(
      {.background = Palette::surface(), .cornerRadius = containerRadius, .borderWidth = 1, .borderColor = Palette::border()});
  setTextColor(detailTextView_, Palette::primaryText());
  applyRefreshButtonStyle(isRefreshingInstances_);
  recolorInstanceItems();
}

// ---- list and selection ----------------------------------------------------------------

void WrenfoldSkarnViewController::reloadTable() {
  tableView_->setRowCount(static_cast<int>(docs_.size()));
  for (int row = 0; row < tableView_->numberOfRows(); ++row) configureCell(row);
}

void WrenfoldSkarnViewController::configureCell(int row) {
  ApiCellView* cell = tableView_->cellAt(row);
  applyCardStyle(cell, row == tableView_->selectedRow());
  const ApiDoc& doc = docs_[row];
  if (auto* name = cell->findChild<QLabel*>(QStringLiteral("apiNameLabel"))) name->setText(doc.localizedName());
  if (auto* summary = cell->findChild<QLabel*>(QStringLiteral("apiSummaryLabel"))) {
    summary->setText(doc.localizedSummary());
  }
  cell->setAccessibleName(doc.localizedName());
  cell->setAccessibleDescription(doc.localizedSummary());
}

void WrenfoldSkarnViewController::applyCardStyle(ApiCellView* cell, bool isSelected) {
  const bool dark = isDarkTheme();
  if (isSelected) {
    QColor fill = DSV2::softAccentFill();
    fill.setAlphaF(dark ? 0.2F : 0.4F);
    cell->setLayerStyle({.background = fill, .cornerRadius = 16, .borderWidth = 1.2, .borderColor = Palette::accent(0.3)});
  } else {
    cell->setLayerStyle(
        {.background = Palette::inset(), .cornerRadius = 16, .borderWidth = 1, .borderColor = Palette::border(0.3)});
  }
  setTextColor(cell->nameLabel(), isSelected ? Palette::accent() : Palette::primaryText());
  setTextColor(cell->summaryLabel(), Palette::secondaryText());
}

void WrenfoldSkarnViewController::refreshCardStyles() {
  for (int row = 0; row < tableView_->numberOfRows(); ++row) {
    applyCardStyle(tableView_->cellAt(row), row == tableView_->selectedRow());
  }
}

bool WrenfoldSkarnViewController::hasValidSelection() const {
  const int row = tableView_->selectedRow();
  return row >= 0 && row < docs_.size();
}

void WrenfoldSkarnViewController::tableViewSelectionDidChange() {
  refreshCardStyles();
  if (!hasValidSelection()) {
    showPlaceholder();
    return;
  }
  updateDetailView(&docs_[tableView_->selectedRow()]);
}

void WrenfoldSkarnViewController::selectDefaultRow() {
  if (docs_.isEmpty()) return;
  runOnMainQueue(this, [this] {
    tableView_->selectRow(0);
    refreshCardStyles();
    if (hasValidSelection()) updateDetailView(&docs_[tableView_->selectedRow()]);
  });
}

// ---- the rendered description ----------------------------------------------------------

void WrenfoldSkarnViewController::showPlaceholder() {
  if (detailTextView_ == nullptr) return;
  QTextDocument* document = detailTextView_->document();
  document->clear();
  QTextCursor cursor(document);
  cursor.insertText(localized("wrenfold.api_placeholder"), charFormat(DSV2::fontBodyMd(), Palette::primaryText()));
}

void WrenfoldSkarnViewController::updateDetailView(const ApiDoc* doc) {
  if (detailTextView_ == nullptr) return;
  if (doc == nullptr) {
    showPlaceholder();
    return;
  }
  const QTextCharFormat heading = charFormat(systemFont(13, FontWeight::semibold), Palette::primaryText());
  const QTextCharFormat bodyText = charFormat(systemFont(13), Palette::secondaryText());

  StyledText rendered;
  rendered.append(doc->localizedName() + lineFeed, charFormat(systemFont(24, FontWeight::semibold), Palette::primaryText()),
                  titleParagraph);
  rendered.append(doc->method + QLatin1Char(' '),
                  charFormat(monospacedSystemFont(13, FontWeight::semibold), Palette::accent()));
  rendered.append(doc->path + lineFeed + lineFeed, charFormat(monospacedSystemFont(13), Palette::secondaryText()));
  rendered.append(localized("api.summary") + lineFeed, heading, headingParagraph);
  rendered.append(doc->localizedSummary() + lineFeed, bodyText, bodyParagraph);
  rendered.append(localized("api.description") + lineFeed, heading, headingParagraph);
  rendered.append(doc->localizedDescription() + lineFeed, bodyText, bodyParagraph);
  if (const std::optional<QString> body = doc->localizedBody()) {
    rendered.append(localized("api.request_body") + lineFeed, heading, headingParagraph);
    rendered.append(*body + lineFeed, charFormat(monospacedSystemFont(12), Palette::success()), codeParagraph);
  }
  rendered.append(localized("api.curl_example") + lineFeed, heading, headingParagraph);
  StyledText curl = highlightCurl(doc->curl);
  QTextCharFormat codeBackground;
  codeBackground.setBackground(DSV2::codeBackground());
  curl.applyFormat(0, curl.length(), codeBackground);
  curl.setParagraphStyle(0, curl.length(), codeParagraph);
  rendered.append(curl);
  rendered.append(lineFeed, QTextCharFormat());
  rendered.append(localized("api.response_format") + lineFeed, heading, headingParagraph);
  rendered.append(doc->response.value_or(QString()) + lineFeed, charFormat(monospacedSystemFont(12), Palette::primaryText()), codeParagraph);

  QTextDocument* document = detailTextView_->document();
  document->clear();
  QTextCursor cursor(document);
  rendered.insertInto(cursor);
  detailTextView_->moveCursor(QTextCursor::Start);
  detailTextView_->verticalScrollBar()->setValue(0);
  detailTextView_->horizontalScrollBar()->setValue(0);
}

StyledText WrenfoldSkarnViewController::highlightCurl(const QString& curl) {
  const std::pair<const char*, QColor> tokens[] = {
      {"curl", Palette::accent()}, {"-X", Palette::accent()},    {"GET", Palette::info()}, {"POST", Palette::success()},
      {"PUT", Palette::accent()},  {"DELETE", Palette::error()}, {"-H", Palette::accent()}, {"-d", Palette::accent()},
  };
  QList<consoles::CurlRule> rules;
  for (const auto& [token, color] : tokens) {
    rules.append({QRegularExpression::escape(QString::fromLatin1(token)), foreground(color), Matches::first});
  }
  rules.append({QStringLiteral(R"(http[s]?://[\w.-]+(:\d+)?(/[\w.-]*)*)"), foreground(Palette::info()), Matches::first});
  return consoles::highlightCurl(curl, rules);
}

// ---- instances -------------------------------------------------------------------------

namespace {

// An optional text without white space at either end; nothing is copied.
QStringView trimmed(const std::optional<QString>& text) { return text ? QStringView(*text).trimmed() : QStringView(); }

// The picker's title of an instance: its name, else its screen name, else
// the head of its id; with withId, its whole id in front of the name (or in
// its place). The outside parts are shown by shownText's rule; names come
// from the extension, and only their head is ever shown, so a name of any
// length costs what that head costs.
QString pickerTitle(const WrenfoldSkarnViewController::InstanceSnapshot& instance, bool withId) {
  const QStringView name = trimmed(instance.instanceName);
  const QStringView screenName = trimmed(instance.xScreenName);
  QString shown;
  if (!name.isEmpty()) {
    shown = shownName(name);
  } else if (!screenName.isEmpty()) {
    shown = QLatin1Char('@') + shownText(screenName);
  }
  if (withId) {
    const QString id = QLatin1Char('[') + shownText(instance.instanceId) + QLatin1Char(']');
    shown = shown.isEmpty() ? id : id + QLatin1Char(' ') + shown;
  } else if (shown.isEmpty()) {
    shown = QLatin1Char('[') + escapeControlCharacters(keptCharacters(instance.instanceId, 8)) + QStringLiteral("...]");
  }
  if (instance.isTemporary) shown += QLatin1Char(' ') + localized("common.legacy");
  return shown;
}

}  // namespace

QString WrenfoldSkarnViewController::displayName(const InstanceSnapshot& instance) {
  return pickerTitle(instance, false);
}

QStringList WrenfoldSkarnViewController::pickerTitles(const QList<InstanceSnapshot>& instances) {
  QStringList titles;
  titles.reserve(instances.size());
  for (const InstanceSnapshot& instance : instances) titles.append(displayName(instance));
  // A title that looks like another gets its instance's id, and so, in the
  // next pass, does any title that then looks like one given an id (a name
  // may copy another's title with its id); each title gets it once.
  QList<bool> withId(instances.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    QHash<QString, int> looks;
    for (const QString& title : titles) ++looks[lookOf(title)];
    for (qsizetype index = 0; index < titles.size(); ++index) {
      if (withId[index] || looks.value(lookOf(titles[index])) < 2) continue;
      withId[index] = true;
      titles[index] = pickerTitle(instances[index], true);
      changed = true;
    }
  }
  return titles;
}

QList<WrenfoldSkarnViewController::InstanceSnapshot> WrenfoldSkarnViewController::fetchInstances(
    const InstancesFetcher* fetcher) {
  if (fetcher == nullptr) return {};
  QList<InstanceSnapshot> wrenfold;
  for (InstanceSnapshot& instance : fetcher->connectedInstances()) {
    if (instance.clientName == wrenfoldClientName) wrenfold.append(std::move(instance));
  }
  return wrenfold;
}

void WrenfoldSkarnViewController::loadInstances() {
  // The task holds the fetcher, never the manager, and reaches the page
  // only while it is alive.
  runOnGlobalQueue([this, alive = std::weak_ptr<const bool>(alive_), fetcher = instancesFetcher_] {
    QList<InstanceSnapshot> instances = alive.expired() ? QList<InstanceSnapshot>() : fetchInstances(fetcher.get());
    runOnMainQueue([this, alive, instances = std::move(instances)] {
      if (!alive.expired()) applyInstances(instances);
    });
  });
}

void WrenfoldSkarnViewController::handleInstancesDidChange(const Notification& notification) {
  const QVariant value = notification.userInfo.value(QStringLiteral("instances"));
  if (value.metaType() != QMetaType::fromType<QList<InstanceSnapshot>>()) {
    loadInstances();
    return;
  }
  QList<InstanceSnapshot> wrenfold;
  for (const InstanceSnapshot& instance : value.value<QList<InstanceSnapshot>>()) {
    if (instance.clientName == wrenfoldClientName) wrenfold.append(instance);
  }
  applyInstances(wrenfold);
}

void WrenfoldSkarnViewController::applyInstances(const QList<InstanceSnapshot>& instances) {
  instanceSnapshots_ = instances;
  instancePopup_->clear();
  if (instances.isEmpty()) {
    instancePopup_->addItem(localized("wrenfold.no_instance"));
  } else {
    // Each row's tooltip names its instance's id too; assistive technology
    // reads the row's head, as long as a card's pill shows.
    const QStringList titles = pickerTitles(instances);
    for (qsizetype index = 0; index < titles.size(); ++index) {
      const int row = instancePopup_->count();
      instancePopup_->addItem(titles[index]);
      instancePopup_->setItemData(row, titles[index] + QStringLiteral("\nID: ") + shownText(instances[index].instanceId),
                                  InstanceItems::toolTipTextRole);
      instancePopup_->setItemData(row, readText(titles[index]), Qt::AccessibleTextRole);
    }
  }
  recolorInstanceItems();
  instancePopup_->setCurrentIndex(0);
  instancePopup_->showCurrentItem();
}

// Items carry only their styled title: the text in primary (an instance) or
// red (the no-instance item), in the small monospaced font. The picker keeps
// the light look in both themes, so its titles take the light look's
// colours: the dark look's light grey would not show on its light face.
void WrenfoldSkarnViewController::recolorInstanceItems() {
  const QColor color = (instanceSnapshots_.isEmpty() ? Palette::error : Palette::primaryText).forTheme(false);
  for (int index = 0; index < instancePopup_->count(); ++index) {
    instancePopup_->setItemData(index, color, Qt::ForegroundRole);
    instancePopup_->setItemData(index, DSV2::fontMonoSm(), Qt::FontRole);
  }
  instancePopup_->update();
}

void WrenfoldSkarnViewController::refreshInstancesClicked() {
  if (isRefreshingInstances_) return;
  isRefreshingInstances_ = true;
  refreshInstancesButton_->setEnabled(false);
  instancePopup_->setEnabled(false);
  applyRefreshButtonStyle(true);
  startRefreshAnimation();

  runOnGlobalQueue([this, alive = std::weak_ptr<const bool>(alive_), fetcher = instancesFetcher_] {
    QList<InstanceSnapshot> instances = alive.expired() ? QList<InstanceSnapshot>() : fetchInstances(fetcher.get());
    runOnMainQueue([this, alive, instances = std::move(instances)] {
      if (alive.expired()) return;
      runOnMainQueueAfter(refreshApplyDelayMs, this, [this, instances] {
        applyInstances(instances);
        setRefreshingInstances(false);
      });
    });
  });
}

void WrenfoldSkarnViewController::setRefreshingInstances(bool refreshing) {
  isRefreshingInstances_ = refreshing;
  refreshInstancesButton_->setEnabled(!refreshing);
  instancePopup_->setEnabled(!refreshing);
  applyRefreshButtonStyle(refreshing);
  if (refreshing) {
    startRefreshAnimation();
  } else {
    stopRefreshAnimation();
    updateRefreshButtonSymbol(refreshFrames[0], false);
  }
}

void WrenfoldSkarnViewController::stopRefreshAnimation() {
  delete refreshAnimationTimer_;
  refreshAnimationTimer_ = nullptr;
}

void WrenfoldSkarnViewController::startRefreshAnimation() {
  stopRefreshAnimation();
  updateRefreshButtonSymbol(refreshFrames[0], false);
  refreshFrameIndex_ = 0;
  updateRefreshButtonSymbol(refreshFrames[0], true);
  refreshAnimationTimer_ = new QTimer(this);
  refreshAnimationTimer_->setInterval(refreshFrameIntervalMs);
  connect(refreshAnimationTimer_, &QTimer::timeout, this, [this] {
    refreshFrameIndex_ = (refreshFrameIndex_ + 1) % static_cast<int>(refreshFrames.size());
    updateRefreshButtonSymbol(refreshFrames[refreshFrameIndex_], true);
  });
  refreshAnimationTimer_->start();
}

void WrenfoldSkarnViewController::applyRefreshButtonStyle(bool isRefreshing) {
  if (isRefreshing) {
    refreshInstancesButton_->setLayerStyle(
        {.background = Palette::accent(0.16), .cornerRadius = 12, .borderWidth = 1, .borderColor = Palette::accent(0.5)});
    updateRefreshButtonSymbol(refreshFrames[refreshFrameIndex_], true);
  } else {
    refreshInstancesButton_->setLayerStyle(
        {.background = Palette::raised(), .cornerRadius = 12, .borderWidth = 1, .borderColor = Palette::border()});
    updateRefreshButtonSymbol(refreshFrames[0], false);
  }
}

void WrenfoldSkarnViewController::updateRefreshButtonSymbol(const QString& symbol, bool isRefreshing) {
  refreshInstancesButton_->setText(symbol);
  refreshInstancesButton_->setTitleColor(isRefreshing ? Palette::accent() : Palette::secondaryText());
}

// ---- theme and language ----------------------------------------------------------------

void WrenfoldSkarnViewController::handleThemeChange() {
  applyPageColors();
  reloadTable();
  if (hasValidSelection()) {
    updateDetailView(&docs_[tableView_->selectedRow()]);
  } else {
    QTextCursor whole(detailTextView_->document());
    whole.select(QTextCursor::Document);
    whole.mergeCharFormat(foreground(Palette::primaryText()));
  }
  update();
}

void WrenfoldSkarnViewController::handleLanguageChange() {
  headerTitleLabel_->setText(localized("wrenfold.title"));
  instanceLabel_->setText(localized("wrenfold.target_instance"));
  nameControls();
  if (instanceSnapshots_.isEmpty()) applyInstances({});
  reloadTable();
  if (hasValidSelection()) updateDetailView(&docs_[tableView_->selectedRow()]);
}

// For assistive technology: the controls whose text is a symbol or beside
// them, the list and the description.
void WrenfoldSkarnViewController::nameControls() {
  refreshInstancesButton_->setAccessibleName(localized("instances.refresh"));
  instancePopup_->setAccessibleName(localized("wrenfold.target_instance"));
  tableView_->setAccessibleName(localized("api.title"));
  detailTextView_->setAccessibleName(localized("api.description"));
}

}  // namespace orvanta
