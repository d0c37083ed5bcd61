#include "panels/bridge_logs_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "panels/check_box.hpp"
#include "panels/panel_helpers.hpp"
#include "panels/view_roles.hpp"
#include "platform/main_queue.hpp"
#include "platform/notification_center.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"
#include "ui/toast_presenter.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace orvanta {
namespace {

constexpr double toastSeconds = 2.0;

const QString fixedSubtitle = QStringLiteral("SYSTEM ENGINE & BRIDGE TRAFFIC LOGS");


// The short name of the core between the brackets of its log tag, upper-cased.
const QString& coreShortName() {
  static const QString name = [] {
    const QString tag = TarnlinkCoreManager::coreLogTag.trimmed();
    return tag.mid(1, tag.size() - 2).toUpper();
  }();
  return name;
}

// The colours of the rendered text in one theme, read from their hex texts
// once rather than for every run.
struct LogColors {
  QColor time, message, wsTag, restTag, errorTag, warnTag, dbTag, otherTag;
  std::array<QColor, 5> rules;
};

LogColors makeLogColors(bool dark) {
  const auto pick = [dark](const ColorPair& pair) { return pair.forTheme(dark); };
  return {pick(Palette::caption),
          pick(Palette::primaryText),
          pick(Palette::success),
          pick(Palette::info),
          pick(Palette::error),
          pick(Palette::warningTag),
          pick(Palette::databaseTag),
          pick(Palette::secondaryText),
          {pick(Palette::info), pick(Palette::secondaryText), pick(Palette::accent),
           pick(Palette::success), pick(Palette::error)}};
}

const LogColors& logColors() {
  static const LogColors dark = makeLogColors(true);
  static const LogColors light = makeLogColors(false);
  return isDarkTheme() ? dark : light;
}

bool hasDigit(const QString& text) {
  return std::ranges::any_of(text, [](QChar c) { return c.isDigit(); });
}

QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options) {
  QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
  expression.optimize();
  return expression;
}

// The message rules, in the order they are applied, each with its colour
// (an index into LogColors::rules). A rule can only match a message that
// passes its quick test (for example, that holds one of its marks), so other
// messages are not searched.
struct HighlightRule {
  QRegularExpression pattern;
  std::size_t color;
  std::function<bool(const QString&)> mayMatch;
};

std::function<bool(const QString&)> holdsAny(QStringList marks) {
  return [marks = std::move(marks)](const QString& message) {
    return std::ranges::any_of(marks, [&](const QString& mark) { return message.contains(mark, Qt::CaseInsensitive); });
  };
}

const std::vector<HighlightRule>& highlightRules() {
  static const std::vector<HighlightRule> rules = [] {
    const auto insensitive = QRegularExpression::CaseInsensitiveOption;
    std::vector<HighlightRule> all{
        {compiled(QStringLiteral(R"(http[s]?://\S+)"), insensitive), 0, holdsAny({QStringLiteral("http")})},
        {compiled(QStringLiteral(R"(/[\w\-\.]+(/[\w\-\.]+)+)"), insensitive), 1, holdsAny({QStringLiteral("/")})},
        {compiled(QStringLiteral(R"(\b\d{3}\b)"), insensitive), 2, hasDigit},
        {compiled(QStringLiteral(R"(("[^"]+":|'[^']+'\:))"), insensitive), 3,
         holdsAny({QStringLiteral("\":"), QStringLiteral("':")})},
        {compiled(QStringLiteral(R"(\b(error|failed|failure|err)\b)"), insensitive), 4,
         holdsAny({QStringLiteral("err"), QStringLiteral("fail")})},
    };
    // A rule that does not compile is left out.
    std::erase_if(all, [](const HighlightRule& rule) { return !rule.pattern.isValid(); });
    return all;
  }();
  return rules;
}

const QRegularExpression& linePattern() {
  static const QRegularExpression pattern = compiled(QStringLiteral(R"(\[([^\]]+)\]\s*\[([^\]]+)\]\s*(.+))"), {});
  return pattern;
}

}  // namespace

BridgeLogsViewController::BridgeLogsViewController(QWidget* parent, BridgeLogger* logger)
    : Panel(parent),
      logger_(logger != nullptr ? *logger : BridgeLogger::shared()),
      copyButton_(new FlatButton),
      autoScrollCheckbox_(new CheckBox),
      logCountLabel_(new LayerLabel(QStringLiteral("0 ") + localized(QStringLiteral("logs.entries")))),
      subtitleLabel_(new QLabel(fixedSubtitle)),
      displayHintLabel_(new QLabel(localized(QStringLiteral("logs.display_hint")))),
      headerSeparator_(new Panel) {
  setupUI();
  nameControls();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, BridgeLogger::didUpdateNotification, [this](const Notification&) { onLogUpdate(); });
  reloadLogs();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) {
    handleThemeChange();
  });
  center.addObserver(this, LanguageManager::languageDidChangeNotification, [this](const Notification&) {
    handleLanguageChange();
  });
}

// ---- building ---------------------------------------------------------------------

void BridgeLogsViewController::setupUI() {
  headerImageView_ = makeSymbolView(QStringLiteral("list.bullet.rectangle.portrait"), 20, FontWeight::semibold,
                                    Palette::accent, this);
  headerImageView_->setFixedSize(24, 24);
  titleLabel_ = makeLabel(localized(QStringLiteral("logs.title")), DSV2::fontTitleLg(), Palette::primaryText(), this);

  subtitleLabel_->setParent(this);
  subtitleLabel_->setFont(DSV2::fontLabelSm());
  logCountLabel_->setParent(this);
  logCountLabel_->setFont(DSV2::fontLabelSm());
  logCountLabel_->setAlignment(Qt::AlignCenter);
  logCountLabel_->setMinimumWidth(80);
  logCountLabel_->setFixedHeight(20);
  logCountLabel_->setContentsMargins(8, 0, 8, 0);
  displayHintLabel_->setParent(this);
  displayHintLabel_->setFont(DSV2::fontLabelSm());
  // The hint keeps the colour of the theme it was built in.
  setTextColor(displayHintLabel_, Palette::secondaryText());
  autoScrollLabel_ = makeLabel(localized(QStringLiteral("logs.auto_scroll")), DSV2::fontLabelSm(), Palette::caption(), this);
  autoScrollCheckbox_->setParent(this);
  autoScrollCheckbox_->setChecked(true);
  connect(autoScrollCheckbox_, &QCheckBox::clicked, this, [this] { toggleAutoScroll(); });
  copyButton_->setParent(this);
  setupActionButton(copyButton_, QStringLiteral("doc.on.doc"), localized(QStringLiteral("common.copy")), false);
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyClicked(); });
  headerSeparator_->setParent(this);
  setSurfaceRole(headerSeparator_, SurfaceRole::separator);
  setSurfaceRole(logCountLabel_, SurfaceRole::field);
  setTextRole(titleLabel_, TextRole::primary);
  for (QLabel* label : {static_cast<QLabel*>(logCountLabel_), subtitleLabel_, displayHintLabel_, autoScrollLabel_}) {
    setTextRole(label, TextRole::secondary);
  }

  const DSV2::TerminalTextView terminal = DSV2::makeTerminalTextView();
  scrollView_ = terminal.scrollView;
  textView_ = terminal.textView;
  scrollView_->setParent(this);
  setSurfaceRole(scrollView_, SurfaceRole::outlined);
  textView_->document()->setUndoRedoEnabled(false);
  QScrollBar* scroller = textView_->verticalScrollBar();
  connect(scroller, &QScrollBar::rangeChanged, this, [this] { followScrollTarget(); });
  // The reader moving the text ends the following.
  connect(scroller, &QScrollBar::actionTriggered, this, [this] { scrollTarget_.reset(); });

  auto* titleGroup = new QHBoxLayout;
  titleGroup->setSpacing(8);
  titleGroup->addWidget(headerImageView_, 0, Qt::AlignVCenter);
  titleGroup->addWidget(titleLabel_, 0, Qt::AlignVCenter);
  titleGroup->addWidget(logCountLabel_, 0, Qt::AlignVCenter);
  auto* checkboxGroup = new QHBoxLayout;
  checkboxGroup->setSpacing(8);
  checkboxGroup->addWidget(autoScrollLabel_, 0, Qt::AlignVCenter);
  checkboxGroup->addWidget(autoScrollCheckbox_, 0, Qt::AlignVCenter);
  auto* actionsGroup = new QHBoxLayout;
  actionsGroup->setSpacing(16);
  actionsGroup->addLayout(checkboxGroup);
  actionsGroup->addWidget(copyButton_, 0, Qt::AlignVCenter);
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(0);
  headerRow->addLayout(titleGroup);
  headerRow->addStretch(1);
  headerRow->addLayout(actionsGroup);

  auto* header = new QVBoxLayout;
  header->addLayout(headerRow);
  header->addWidget(subtitleLabel_);
  header->addWidget(displayHintLabel_);
  layOutPage(this, header, headerSeparator_, scrollView_);

  // The colours of the theme handler apply from the start, so a viewer built
  // in a theme and one switched to it look the same.
  applyTheme();
}

void BridgeLogsViewController::setupActionButton(FlatButton* button, const QString& icon, const QString& tooltip,
                                                 bool isDestructive) {
  button->setToolTip(tooltip);
  if (const std::optional<SymbolImage> image = SymbolImage::named(icon, tooltip)) button->setImage(*image);
  button->setFixedSize(32, 32);
  button->setCursor(Qt::PointingHandCursor);
  updateButtonTheme(button, isDestructive);
}

void BridgeLogsViewController::updateButtonTheme(FlatButton* button, bool isDestructive) {
  button->setLayerStyle({.background = Qt::transparent, .cornerRadius = 12});
  button->setTint(isDestructive ? Palette::error() : Palette::secondaryText());
}

void BridgeLogsViewController::applyTheme() {
  setBackgroundColor(Palette::page());
  reapplyThemedTint(headerImageView_);
  setTextColor(titleLabel_, Palette::primaryText());
  setTextColor(subtitleLabel_, Palette::caption());
  headerSeparator_->setBackgroundColor(Palette::line(0.8));
  setTextColor(textView_, Palette::success());
  QPalette palette = textView_->palette();
  palette.setColor(QPalette::Base, Palette::well());
  textView_->setPalette(palette);
  scrollView_->setLayerStyle({.background = Palette::well(),
                              .cornerRadius = scrollView_->layerStyle().cornerRadius,
                              .borderWidth = scrollView_->layerStyle().borderWidth,
                              .borderColor = Palette::border(0.3)});
  setTextColor(autoScrollLabel_, Palette::caption());
  setTextColor(logCountLabel_, Palette::secondaryText());
  logCountLabel_->setLayerStyle({.background = Palette::surface(),
                                 .cornerRadius = 10,
                                 .borderWidth = 1,
                                 .borderColor = Palette::controlBorder(0.2)});
  updateButtonTheme(copyButton_, false);
}

// ---- notices ----------------------------------------------------------------------

void BridgeLogsViewController::onLogUpdate() {
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  runOnMainQueue(this, [this] {
    reloadScheduled_ = false;
    reloadLogs();
  });
}

void BridgeLogsViewController::handleThemeChange() {
  applyTheme();
  reloadLogs();
  update();
}

void BridgeLogsViewController::handleLanguageChange() {
  titleLabel_->setText(localized(QStringLiteral("logs.title")));
  displayHintLabel_->setText(localized(QStringLiteral("logs.display_hint")));
  autoScrollLabel_->setText(localized(QStringLiteral("logs.auto_scroll")));
  const QString copy = localized(QStringLiteral("common.copy"));
  copyButton_->setToolTip(copy);
  if (const std::optional<SymbolImage> image = SymbolImage::named(QStringLiteral("doc.on.doc"), copy)) {
    copyButton_->setImage(*image);
  }
  nameControls();
  reloadLogs();
}

// For assistive technology: the controls whose text is beside them or a
// symbol, and the log itself.
void BridgeLogsViewController::nameControls() {
  autoScrollCheckbox_->setAccessibleName(localized(QStringLiteral("logs.auto_scroll")));
  copyButton_->setAccessibleName(localized(QStringLiteral("common.copy")));
  textView_->setAccessibleName(localized(QStringLiteral("logs.title")));
}

// ---- rendering --------------------------------------------------------------------

// A render under way: the new lines are styled and laid out after the
// shown text, a slice at a time, and the shown text is removed when they
// are all in.
struct BridgeLogsViewController::PendingRender {
  QStringList lines;
  qsizetype next = 0;
  // The runs of lines[next] once it is started, the run under way and how
  // many of its characters are in: a long line goes on in the next slice.
  std::optional<QList<StyledRun>> runs;
  qsizetype run = 0;
  qsizetype runOffset = 0;
  int shownLength = 0;  // the characters of the text shown when the render began
  QTextCursor cursor;
  QTextCharFormat plain;
  QTextCharFormat bold;
  QTextBlockFormat spacing;
};

BridgeLogsViewController::~BridgeLogsViewController() = default;

void BridgeLogsViewController::reloadLogs() {
  // A render under way finishes first; then one more shows what came since.
  if (pending_) {
    renderAgain_ = true;
    return;
  }
  startRender();
}

void BridgeLogsViewController::startRender() {
  pending_ = std::make_unique<PendingRender>();
  PendingRender& render = *pending_;
  render.lines = logger_.displaySnapshot();
  // The log's monospaced font, drawn without the shaping step: its text
  // needs none, and laying out a thousand lines then takes half the time.
  QFont font = DSV2::fontMonoSm();
  font.setStyleStrategy(QFont::PreferNoShaping);
  render.plain.setFont(font);
  render.bold = render.plain;
  render.bold.setFontWeight(QFont::Bold);
  render.spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
  // A line too long for the view goes on indented under its start, so only
  // an entry's own first line starts at the margin: a message that holds
  // "[time] [tag]" cannot pass its wrapped rest off as an entry.
  const qreal continuationIndent = QFontMetricsF(font).horizontalAdvance(QString(continuationIndentCharacters, u' '));
  render.spacing.setLeftMargin(continuationIndent);
  render.spacing.setTextIndent(-continuationIndent);
  QTextDocument* document = textView_->document();
  // The shown text ends with an empty line (a line feed follows every
  // line); the new lines start there.
  render.shownLength = document->characterCount() - 1;
  render.cursor = QTextCursor(document);
  render.cursor.movePosition(QTextCursor::End);
  render.cursor.setBlockFormat(render.spacing);
  // Nothing follows the end while the new lines go in below the shown ones.
  scrollTarget_.reset();
  continueRender();
}

// Styles and lays out at most renderSliceCharacters characters per turn of
// the main queue, cutting a long line where the slice ends; the laying out
// each slice sets off grows with its characters, so the main thread is never
// held long, whatever the lines hold.
void BridgeLogsViewController::continueRender() {
  PendingRender& render = *pending_;
  qsizetype budget = renderSliceCharacters;
  render.cursor.beginEditBlock();
  while (render.next < render.lines.size() && budget > 0) {
    if (!render.runs) {
      // Lines an earlier version wrote unescaped stay one line here too.
      render.runs = formatLogLine(escapeControlCharacters(render.lines[render.next]));
      render.run = 0;
      render.runOffset = 0;
    }
    budget -= insertRuns(render, budget);
    if (render.run < render.runs->size() || budget <= 0) break;  // the line goes on in the next slice
    render.cursor.insertBlock(render.spacing, QTextCharFormat());
    --budget;
    render.runs.reset();
    ++render.next;
  }
  render.cursor.endEditBlock();
  largestRenderSlice_ = std::max(largestRenderSlice_, renderSliceCharacters - budget);
  if (render.next < render.lines.size()) {
    runOnMainQueue(this, [this] { continueRender(); });
    return;
  }
  finishRender();
}

// Inserts the started line's runs from where they stand, at most budget
// characters (never half a surrogate pair); returns how many went in.
qsizetype BridgeLogsViewController::insertRuns(PendingRender& render, qsizetype budget) {
  qsizetype inserted = 0;
  while (render.run < render.runs->size() && inserted < budget) {
    const StyledRun& run = (*render.runs)[render.run];
    const qsizetype remaining = run.text.size() - render.runOffset;
    qsizetype take = std::min(remaining, budget - inserted);
    if (take < remaining && run.text[render.runOffset + take - 1].isHighSurrogate()) --take;
    if (take == 0) break;
    QTextCharFormat& format = run.bold ? render.bold : render.plain;
    format.setForeground(run.color);
    render.cursor.insertText(run.text.mid(render.runOffset, take), format);
    inserted += take;
    render.runOffset += take;
    if (render.runOffset == run.text.size()) {
      ++render.run;
      render.runOffset = 0;
    }
  }
  return inserted;
}

void BridgeLogsViewController::finishRender() {
  const std::unique_ptr<PendingRender> render = std::move(pending_);
  QScrollBar* scroller = textView_->verticalScrollBar();
  const int previousPosition = scroller->value();
  // The shown text goes in one step; the new text, laid out already, takes
  // its place.
  QTextCursor shown(textView_->document());
  shown.setPosition(render->shownLength, QTextCursor::KeepAnchor);
  shown.removeSelectedText();
  ++renderCount_;

  logCountLabel_->setText(QString::number(render->lines.size()) + QLatin1Char(' ') +
                          localized(QStringLiteral("logs.entries")));
  // The place to show: the end, or where the reader was.
  scrollTarget_ = autoScroll_ ? std::optional<int>(endOfDocument) : std::optional<int>(previousPosition);
  followScrollTarget();
  if (renderAgain_) {
    renderAgain_ = false;
    startRender();
  }
}

void BridgeLogsViewController::followScrollTarget() {
  if (!scrollTarget_) return;
  QScrollBar* scroller = textView_->verticalScrollBar();
  const int wanted = *scrollTarget_ == endOfDocument ? scroller->maximum() : std::min(*scrollTarget_, scroller->maximum());
  scroller->setValue(wanted);
  if (*scrollTarget_ != endOfDocument && wanted == *scrollTarget_) scrollTarget_.reset();
}

QList<BridgeLogsViewController::StyledRun> BridgeLogsViewController::formatLogLine(const QString& line) {
  const QRegularExpressionMatch match = linePattern().match(line);
  if (!match.hasMatch()) return highlightMessage(line);
  QList<StyledRun> runs;
  runs.append({QLatin1Char('[') + match.captured(1) + QStringLiteral("] "), logColors().time, false});
  runs.append({QLatin1Char('[') + match.captured(2) + QStringLiteral("] "), colorForTag(match.captured(2)), true});
  runs.append(highlightMessage(match.captured(3)));
  return runs;
}

QColor BridgeLogsViewController::colorForTag(const QString& tag) {
  const QString upper = tag.toUpper();
  const LogColors& colors = logColors();
  if (upper == QLatin1String("WS") || upper == coreShortName()) return colors.wsTag;
  if (upper == QLatin1String("REST") || upper == QLatin1String("HTTP")) return colors.restTag;
  if (upper == QLatin1String("ERROR") || upper == QLatin1String("ERR")) return colors.errorTag;
  if (upper == QLatin1String("WARN") || upper == QLatin1String("WARNING")) return colors.warnTag;
  if (upper == QLatin1String("DB") || upper == QLatin1String("DATABASE")) return colors.dbTag;
  return colors.otherTag;
}

QList<BridgeLogsViewController::StyledRun> BridgeLogsViewController::highlightMessage(const QString& message) {
  // The rule that coloured each character last (-1: none), then runs of
  // characters with the same colour.
  std::vector<int> ruleAt(static_cast<std::size_t>(message.size()), -1);
  const std::vector<HighlightRule>& rules = highlightRules();
  for (int rule = 0; rule < static_cast<int>(rules.size()); ++rule) {
    if (!rules[static_cast<std::size_t>(rule)].mayMatch(message)) continue;
    QRegularExpressionMatchIterator matches = rules[static_cast<std::size_t>(rule)].pattern.globalMatch(message);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      std::fill_n(ruleAt.begin() + match.capturedStart(), match.capturedLength(), rule);
    }
  }
  const LogColors& colors = logColors();
  const auto colorOf = [&](int rule) {
    return rule < 0 ? colors.message : colors.rules[rules[static_cast<std::size_t>(rule)].color];
  };
  QList<StyledRun> runs;
  qsizetype start = 0;
  while (start < message.size()) {
    const int rule = ruleAt[static_cast<std::size_t>(start)];
    qsizetype end = start + 1;
    while (end < message.size() && ruleAt[static_cast<std::size_t>(end)] == rule) ++end;
    runs.append({message.mid(start, end - start), colorOf(rule), false});
    start = end;
  }
  return runs;
}

// ---- actions ----------------------------------------------------------------------

void BridgeLogsViewController::copyClicked() {
  const QString text = logger_.currentLogText();
  if (text.trimmed().isEmpty()) {
    showToast(this, localized(QStringLiteral("logs.nothing_to_copy")), ToastStyle::warning, toastSeconds);
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
  showToast(this, localized(QStringLiteral("common.copied")), ToastStyle::success, toastSeconds);
}

void BridgeLogsViewController::toggleAutoScroll() { autoScroll_ = autoScrollCheckbox_->isChecked(); }

}  // namespace orvanta
