/*
 * Builds the Cobaltfin console page. On construction it loads the records from the bundle's
 * cobaltfin_api_docs.json into docs_. It then lays out a header and a scrolling column of cards,
 * one per record, each showing a method tag, the path, a copyable description and a copyable,
 * highlighted curl command. Clicking either copyable field copies its plain text and shows a
 * toast. From construction to destruction the page observes theme changes, which restyle every
 * card in place, and language changes, which rebuild the cards from docs_ so each one picks up its
 * localized description.
 */
#include "consoles/cobaltfin_bot_view_controller.hpp"

#include "consoles/console_style.hpp"
#include "consoles/curl_highlighter.hpp"
#include "ui/bright_scroller.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/fonts.hpp"
#include "ui/image_view.hpp"
#include "ui/keyboard_scrolling.hpp"
#include "ui/language_manager.hpp"
#include "ui/layer_style.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"
#include "ui/toast_presenter.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {
namespace {

using consoles::charFormat;
using consoles::foreground;
using consoles::Matches;

// The line spacing shared by the description text and the highlighted curl text.
constexpr ParagraphStyle textParagraph{.lineSpacing = 3};

constexpr int cardSpacing = 16;
constexpr int cardRadius = 24;
constexpr int cardPadding = 12;
constexpr int cardContentSpacing = 11;
constexpr int codeBoxRadius = 16;
constexpr int codeBoxPadding = 8;

// Functions rather than constants, so each call reads the palette afresh and a theme change can
// reapply current colours.
LayerStyle cardStyle() {
  return {.background = Palette::surface(0.8), .cornerRadius = cardRadius, .borderWidth = 1, .borderColor = Palette::border(0.15)};
}

LayerStyle codeBoxStyle() {
  return {.background = DSV2::codeBackground(), .cornerRadius = codeBoxRadius, .borderWidth = 0,
          .borderColor = Qt::transparent};
}

}  // namespace

// ---- descriptions ----------------------------------------------------------------------

void CobaltfinBotViewController::loadDocs() {
  // Only the bundle is searched; no other folder is tried.
  const std::optional<QString> resource =
      apidocs::bundleResource(QStringLiteral("cobaltfin_api_docs"), QStringLiteral("json"));
  // Each of the three failures prints one line and returns, which leaves docs_ empty.
  if (!resource) {
    apidocs::printLine(QStringLiteral("Error: cobaltfin_api_docs.json not found"));
    return;
  }
  // A read failure and a decode failure share the same prefix and differ only in the error text
  // after it.
  const apidocs::FileContents contents = apidocs::readWholeFile(*resource);
  if (!contents.bytes) {
    apidocs::printLine(QStringLiteral("Error loading cobaltfin_api_docs.json: ") + contents.error);
    return;
  }
  apidocs::Decoding<ApiDoc> decoding = ApiDoc::decodeList(*contents.bytes, ApiDocFormat::cobaltfin);
  if (!decoding.docs) {
    apidocs::printLine(QStringLiteral("Error loading cobaltfin_api_docs.json: ") + decoding.error);
    return;
  }
  // docs_ is assigned only when the whole file decoded, never partly.
  docs_ = std::move(*decoding.docs);
}

// ---- building the page -----------------------------------------------------------------

CobaltfinBotViewController::CobaltfinBotViewController(QWidget* parent) : QWidget(parent) {
  // Loading comes first because buildView creates the cards from docs_.
  loadDocs();
  buildView();

  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Both observers are registered with this as owner, and the destructor removes them.
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) { handleThemeChange(); });
  center.addObserver(this, LanguageManager::languageDidChangeNotification,
                     [this](const Notification&) { handleLanguageChange(); });

  // Replaces the header's placeholder texts with the localized ones.
  titleLabel_->setText(localized("cobaltfin.title"));
  subtitleLabel_->setText(localized("api.endpoints"));
}

// Removes every observer registered for this object, so no notification callback runs after
// destruction.
CobaltfinBotViewController::~CobaltfinBotViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void CobaltfinBotViewController::buildView() {
  stackView_ = new QWidget;
  stackView_->setAutoFillBackground(false);
  stackLayout_ = new QVBoxLayout(stackView_);
  stackLayout_->setContentsMargins(0, 0, 0, 0);
  stackLayout_->setSpacing(cardSpacing);

  scrollView_ = new QScrollArea;
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setWidgetResizable(true);
  scrollView_->setAutoFillBackground(false);
  scrollView_->viewport()->setAutoFillBackground(false);
  // A BrightScroller replaces the default bar, and the policy keeps it always shown.
  scrollView_->setVerticalScrollBar(new BrightScroller);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only scrolls: Tab goes to the cards' copy fields, and the area follows;
  // keys they leave unused scroll it.
  scrollView_->setFocusPolicy(Qt::NoFocus);
  scrollView_->setWidget(stackView_);
  // Lets keys scroll the area even though it never takes focus itself.
  scrollWithKeys(*scrollView_);

  auto* body = new QVBoxLayout;
  body->addWidget(scrollView_);
  // Only the separator is kept from the frame, so applyPageColors can recolour it later.
  headerSeparator_ = consoles::buildPageFrame(this, makeHeader(), body).separator;

  applyPageColors();
  // The cards are added after the page colours are set.
  addEndpoints();
}

QWidget* CobaltfinBotViewController::makeHeader() {
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* titleRow = new QHBoxLayout;
  const consoles::HeaderTitle title = consoles::addHeaderTitle(titleRow, QStringLiteral("cpu"));
  headerImageView_ = title.icon;
  titleLabel_ = title.label;

  // Placeholder text; the constructor and every language change replace it.
  subtitleLabel_ = new QLabel(QStringLiteral("API ENDPOINTS"));
  subtitleLabel_->setFont(DSV2::fontLabelSm());

  column->addLayout(titleRow);
  column->addWidget(subtitleLabel_, 0, Qt::AlignLeft);
  return header;
}

void CobaltfinBotViewController::applyPageColors() {
  consoles::applyPageFrameColors(this, headerSeparator_);
  headerImageView_->setTint(Palette::accent());
  setTextColor(titleLabel_, Palette::primaryText());
  setTextColor(subtitleLabel_, Palette::caption());
}

QList<EndpointCard*> CobaltfinBotViewController::cards() const {
  QList<EndpointCard*> cards;
  // The trailing stretch has no widget, and qobject_cast of a null pointer gives null, so only
  // cards are collected.
  for (int index = 0; index < stackLayout_->count(); ++index) {
    if (auto* card = qobject_cast<EndpointCard*>(stackLayout_->itemAt(index)->widget())) cards.append(card);
  }
  return cards;
}

void CobaltfinBotViewController::addEndpoints() {
  // Empties the layout, old stretch included; deleting a null widget for the stretch item does
  // nothing.
  while (QLayoutItem* item = stackLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ApiDoc& doc : docs_) {
    // The description is localized when the card is built, which is why a language change rebuilds
    // all cards.
    stackLayout_->addWidget(makeEndpointCard(doc.method, doc.path, doc.localizedDescription(), doc.curl));
  }
  // Takes the spare height below the cards.
  stackLayout_->addStretch(1);
}

StyledText CobaltfinBotViewController::describedText(const QString& description) {
  return StyledText(description, charFormat(DSV2::fontBodyMd(), Palette::descriptionText()), textParagraph);
}

EndpointCard* CobaltfinBotViewController::makeEndpointCard(const QString& method, const QString& path,
                                                           const QString& description, const QString& curl) {
  auto* card = new EndpointCard;
  card->setLayerStyle(cardStyle());
  auto* content = new QVBoxLayout(card);
  content->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
  content->setSpacing(cardContentSpacing);

  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(8);
  card->methodTag = DSV2::makeMethodTag(method);
  card->pathLabel = new QLabel(path);
  card->pathLabel->setTextFormat(Qt::PlainText);
  card->pathLabel->setFont(DSV2::fontMonoMd());
  card->pathLabel->setWordWrap(true);
  setTextColor(card->pathLabel, Palette::primaryText());
  headerRow->addWidget(card->methodTag, 0, Qt::AlignBottom);
  // Stretch factor 1 gives the path all the width the tag leaves, and the bottom alignment lines
  // both up on their base.
  headerRow->addWidget(card->pathLabel, 1, Qt::AlignBottom);
  content->addLayout(headerRow);

  card->descriptionLabel = new CopyableTextField;
  card->descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
  card->descriptionLabel->setFont(DSV2::fontBodyMd());
  setTextColor(card->descriptionLabel, Palette::descriptionText());
  card->descriptionLabel->setToolTip(localized("common.copy"));
  card->descriptionLabel->setStyledText(describedText(description));
  // The label is captured by value, so each card's click copies its own field.
  connect(card->descriptionLabel, &CopyableTextField::clicked, this,
          [this, label = card->descriptionLabel] { copyContent(label); });
  content->addWidget(card->descriptionLabel);

  card->codeBox = new Panel;
  card->codeBox->setLayerStyle(codeBoxStyle());
  auto* codeLayout = new QVBoxLayout(card->codeBox);
  codeLayout->setContentsMargins(codeBoxPadding, codeBoxPadding, codeBoxPadding, codeBoxPadding);
  card->curlLabel = new CopyableTextField;
  card->curlLabel->setObjectName(QStringLiteral("curlLabel"));
  card->curlLabel->setFont(DSV2::fontMonoSm());
  setTextColor(card->curlLabel, Palette::primaryText());
  card->curlLabel->setToolTip(localized("common.copy"));
  card->curlLabel->setStyledText(highlightCurl(curl));
  connect(card->curlLabel, &CopyableTextField::clicked, this, [this, label = card->curlLabel] { copyContent(label); });
  codeLayout->addWidget(card->curlLabel);
  content->addWidget(card->codeBox);
  // For assistive technology: what a copy takes, and from which endpoint.
  const QString copy = localized("common.copy");
  // The name is the localized copy word, ": ", the method and the path; for POST and /api/v1/x the
  // name ends in ": POST /api/v1/x".
  card->descriptionLabel->setAccessibleName(copy + QStringLiteral(": ") + method + QLatin1Char(' ') + path);
  // The description read to assistive technology is the field's plain text, without styling.
  card->descriptionLabel->setAccessibleDescription(card->descriptionLabel->plainText());
  card->curlLabel->setAccessibleName(copy + QStringLiteral(": ") + localized("api.curl_example") + QLatin1Char(' ') +
                                     method + QLatin1Char(' ') + path);
  card->curlLabel->setAccessibleDescription(card->curlLabel->plainText());
  return card;
}

StyledText CobaltfinBotViewController::highlightCurl(const QString& curl) {
  QTextCharFormat method = foreground(Palette::success());
  method.setFont(monospacedSystemFont(11, FontWeight::bold));
  // Every rule applies to all of its matches: the command name, the flags, the HTTP method in bold
  // monospace, the URL and quoted strings.
  const QList<consoles::CurlRule> rules = {
      {QStringLiteral(R"(\bcurl\b)"), foreground(Palette::accent()), Matches::every},
      {QStringLiteral("-X |-H |-d "), foreground(Palette::info()), Matches::every},
      {QStringLiteral("GET|POST|PUT|DELETE|PATCH"), method, Matches::every},
      {QStringLiteral(R"(http[s]?://\S+)"), foreground(Palette::info()), Matches::every},
      {QStringLiteral(R"('[^']*'|"[^"]*")"), foreground(Palette::success()), Matches::every},
  };
  StyledText highlighted = consoles::highlightCurl(curl, rules);
  // The paragraph style spans the whole text, from 0 to its length.
  highlighted.setParagraphStyle(0, highlighted.length(), textParagraph);
  return highlighted;
}

// ---- copying ---------------------------------------------------------------------------

void CobaltfinBotViewController::copyContent(QObject* clicked) {
  // A sender that is not a CopyableTextField leaves the clipboard untouched.
  const auto* field = qobject_cast<CopyableTextField*>(clicked);
  if (field == nullptr) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard is cleared before the new text is set.
  clipboard->clear();
  clipboard->setText(field->plainText());
  // A success toast confirms the copy, with 2.0 as its duration argument.
  showToast(this, localized("common.copied"), ToastStyle::success, 2.0);
}

// ---- theme and language ----------------------------------------------------------------

void CobaltfinBotViewController::updateCardTheme(EndpointCard* card) {
  card->setLayerStyle(cardStyle());
  card->codeBox->setLayerStyle(codeBoxStyle());
  // The method tag's text takes the caption colour; its fill stays as built.
  setTextColor(card->methodTag, Palette::caption());
  setTextColor(card->pathLabel, Palette::primaryText());
  setTextColor(card->descriptionLabel, Palette::descriptionText());
  // Rebuilding from plainText keeps the text but renews its formats with the current palette
  // colours.
  card->descriptionLabel->setStyledText(describedText(card->descriptionLabel->plainText()));
  // The curl is highlighted again so that its rule colours follow the new theme.
  card->curlLabel->setStyledText(highlightCurl(card->curlLabel->plainText()));
}

void CobaltfinBotViewController::handleThemeChange() {
  applyPageColors();
  // Only the cards: the stretch below them is no card and is never painted.
  for (EndpointCard* card : cards()) updateCardTheme(card);
  update();
}

void CobaltfinBotViewController::handleLanguageChange() {
  titleLabel_->setText(localized("cobaltfin.title"));
  subtitleLabel_->setText(localized("api.endpoints"));
  // The titles are set in place, while the cards are rebuilt from docs_ to take each record's
  // description in the new language.
  addEndpoints();
}

}  // namespace orvanta
