#include "panels/bridge_logs_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "panels/check_box.hpp"
#include "panels/panel_helpers.hpp"
#include "platform/main_queue.hpp"
#include "platform/notification_center.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/theme_manager.hpp"
#include "ui/toast_presenter.hpp"

#include <QClipboard>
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
#include <vector>

namespace orvanta {
namespace {

constexpr double toastSeconds = 2.0;

const QString fixedSubtitle = QStringLiteral("SYSTEM ENGINE & BRIDGE TRAFFIC LOGS");

QColor primaryText() { return themedColor(u"#E5E2E1", u"#1F1F1F"); }
QColor secondaryText() { return themedColor(u"#C9C5C4", u"#5F5F5F"); }
QColor mutedText() { return themedColor(u"#A0A0A0", u"#8A8A83"); }

// The short name of the core between the brackets of its log tag.
QString coreShortName() {
  const QString tag = TarnlinkCoreManager::coreLogTag.trimmed();
  return tag.mid(1, tag.size() - 2).toUpper();
}

QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options) {
  QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
  expression.optimize();
  return expression;
}

// The message rules, in the order they are applied.
struct HighlightRule {
  QRegularExpression pattern;
  const char16_t* dark;
  const char16_t* light;
};

const std::vector<HighlightRule>& highlightRules() {
  static const std::vector<HighlightRule> rules = [] {
    const auto insensitive = QRegularExpression::CaseInsensitiveOption;
    std::vector<HighlightRule> all{
        {compiled(QStringLiteral(R"(http[s]?://\S+)"), insensitive), u"#68D3FF", u"#0EA5E9"},
        {compiled(QStringLiteral(R"(/[\w\-\.]+(/[\w\-\.]+)+)"), insensitive), u"#C9C5C4", u"#5F5F5F"},
        {compiled(QStringLiteral(R"(\b\d{3}\b)"), insensitive), u"#FF8A6B", u"#F5451E"},
        {compiled(QStringLiteral(R"(("[^"]+":|'[^']+'\:))"), insensitive), u"#42E355", u"#16A34A"},
        {compiled(QStringLiteral(R"(\b(error|failed|failure|err)\b)"), insensitive), u"#FFB4AB", u"#DC2626"},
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

BridgeLogsViewController::BridgeLogsViewController(QWidget* parent)
    : Panel(parent),
      copyButton_(new FlatButton),
      autoScrollCheckbox_(new CheckBox),
      logCountLabel_(new LayerLabel(QStringLiteral("0 ") + localized(QStringLiteral("logs.entries")))),
      subtitleLabel_(new QLabel(fixedSubtitle)),
      displayHintLabel_(new QLabel(localized(QStringLiteral("logs.display_hint")))),
      headerSeparator_(new Panel) {
  setupUI();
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
                                    u"#FF8A6B", u"#F5451E", this);
  headerImageView_->setFixedSize(24, 24);
  titleLabel_ = makeLabel(localized(QStringLiteral("logs.title")), DSV2::fontTitleLg(), primaryText(), this);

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
  setTextColor(displayHintLabel_, secondaryText());
  autoScrollLabel_ = makeLabel(localized(QStringLiteral("logs.auto_scroll")), DSV2::fontLabelSm(), mutedText(), this);
  autoScrollCheckbox_->setParent(this);
  autoScrollCheckbox_->setChecked(true);
  connect(autoScrollCheckbox_, &QCheckBox::clicked, this, [this] { toggleAutoScroll(); });
  copyButton_->setParent(this);
  setupActionButton(copyButton_, QStringLiteral("doc.on.doc"), localized(QStringLiteral("common.copy")), false);
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyClicked(); });
  headerSeparator_->setParent(this);
  headerSeparator_->setFixedHeight(1);

  const DSV2::TerminalTextView terminal = DSV2::makeTerminalTextView();
  scrollView_ = terminal.scrollView;
  textView_ = terminal.textView;
  scrollView_->setParent(this);
  textView_->document()->setUndoRedoEnabled(false);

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
  header->setContentsMargins(36, 24, 24, 0);
  header->setSpacing(4);
  header->addLayout(headerRow);
  header->addWidget(subtitleLabel_);
  header->addWidget(displayHintLabel_);

  auto* text = new QHBoxLayout;
  text->setContentsMargins(24, 0, 24, 24);
  text->addWidget(scrollView_);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addLayout(header);
  page->addSpacing(12);
  page->addWidget(headerSeparator_);
  page->addSpacing(30);
  page->addLayout(text, 1);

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
  button->setTint(isDestructive ? themedColor(u"#FFB4AB", u"#DC2626") : secondaryText());
}

void BridgeLogsViewController::applyTheme() {
  setBackgroundColor(themedColor(u"#131313", u"#FFFFFF"));
  reapplyThemedTint(headerImageView_);
  setTextColor(titleLabel_, primaryText());
  setTextColor(subtitleLabel_, mutedText());
  headerSeparator_->setBackgroundColor(themedColor(u"#343434", u"#EEEDE8", 0.8));
  setTextColor(textView_, themedColor(u"#42E355", u"#16A34A"));
  QPalette palette = textView_->palette();
  palette.setColor(QPalette::Base, themedColor(u"#0E0E0E", u"#F7F7F6"));
  textView_->setPalette(palette);
  scrollView_->setLayerStyle({.background = themedColor(u"#0E0E0E", u"#F7F7F6"),
                              .cornerRadius = scrollView_->layerStyle().cornerRadius,
                              .borderWidth = scrollView_->layerStyle().borderWidth,
                              .borderColor = themedColor(u"#4A4A4A", u"#E5E5E0", 0.3)});
  setTextColor(autoScrollLabel_, mutedText());
  setTextColor(logCountLabel_, secondaryText());
  logCountLabel_->setLayerStyle({.background = themedColor(u"#2A2A2A", u"#F7F7F6"),
                                 .cornerRadius = 10,
                                 .borderWidth = 1,
                                 .borderColor = themedColor(u"#4A4A4A", u"#D4D4D4", 0.2)});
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
  reloadLogs();
}

// ---- rendering --------------------------------------------------------------------

void BridgeLogsViewController::reloadLogs() {
  const QStringList lines = BridgeLogger::shared().displaySnapshot();
  QScrollBar* scroller = textView_->verticalScrollBar();
  const int previousPosition = scroller->value();

  QTextCharFormat plain;
  plain.setFont(DSV2::fontMonoSm());
  QTextCharFormat bold = plain;
  bold.setFontWeight(QFont::Bold);
  QTextBlockFormat spacing;
  spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);

  QTextDocument* document = textView_->document();
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
  cursor.setBlockFormat(spacing);
  for (const QString& line : lines) {
    for (const StyledRun& run : formatLogLine(line)) {
      QTextCharFormat& format = run.bold ? bold : plain;
      format.setForeground(run.color);
      cursor.insertText(run.text, format);
    }
    cursor.insertBlock(spacing, QTextCharFormat());
  }
  cursor.endEditBlock();
  ++renderCount_;

  logCountLabel_->setText(QString::number(lines.size()) + QLatin1Char(' ') + localized(QStringLiteral("logs.entries")));
  if (autoScroll_) {
    scroller->setValue(scroller->maximum());
  } else {
    scroller->setValue(std::min(previousPosition, scroller->maximum()));
  }
}

QList<BridgeLogsViewController::StyledRun> BridgeLogsViewController::formatLogLine(const QString& line) {
  const QRegularExpressionMatch match = linePattern().match(line);
  if (!match.hasMatch()) return highlightMessage(line);
  QList<StyledRun> runs;
  runs.append({QLatin1Char('[') + match.captured(1) + QStringLiteral("] "), mutedText(), false});
  runs.append({QLatin1Char('[') + match.captured(2) + QStringLiteral("] "), colorForTag(match.captured(2)), true});
  runs.append(highlightMessage(match.captured(3)));
  return runs;
}

QColor BridgeLogsViewController::colorForTag(const QString& tag) {
  const QString upper = tag.toUpper();
  if (upper == QLatin1String("WS") || upper == coreShortName()) return themedColor(u"#42E355", u"#16A34A");
  if (upper == QLatin1String("REST") || upper == QLatin1String("HTTP")) return themedColor(u"#68D3FF", u"#0EA5E9");
  if (upper == QLatin1String("ERROR") || upper == QLatin1String("ERR")) return themedColor(u"#FFB4AB", u"#DC2626");
  if (upper == QLatin1String("WARN") || upper == QLatin1String("WARNING")) return themedColor(u"#FFA500", u"#FFA500");
  if (upper == QLatin1String("DB") || upper == QLatin1String("DATABASE")) return themedColor(u"#9B59B6", u"#9B59B6");
  return secondaryText();
}

QList<BridgeLogsViewController::StyledRun> BridgeLogsViewController::highlightMessage(const QString& message) {
  // The rule that coloured each character last (-1: none), then runs of
  // characters with the same colour.
  std::vector<int> ruleAt(static_cast<std::size_t>(message.size()), -1);
  const std::vector<HighlightRule>& rules = highlightRules();
  for (int rule = 0; rule < static_cast<int>(rules.size()); ++rule) {
    QRegularExpressionMatchIterator matches = rules[static_cast<std::size_t>(rule)].pattern.globalMatch(message);
    while (matches.hasNext()) {
      const QRegularExpressionMatch match = matches.next();
      std::fill_n(ruleAt.begin() + match.capturedStart(), match.capturedLength(), rule);
    }
  }
  const auto colorOf = [&](int rule) {
    return rule < 0 ? primaryText()
                    : themedColor(rules[static_cast<std::size_t>(rule)].dark, rules[static_cast<std::size_t>(rule)].light);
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
  const QString text = BridgeLogger::shared().currentLogText();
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
