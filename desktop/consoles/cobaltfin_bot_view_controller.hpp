#pragma once
// The Cobaltfin console: the AI-site REST API descriptions of
// "cobaltfin_api_docs.json" as a scrolling column of cards, each with the
// method as a coloured tag, the path, the description and the highlighted
// curl example. Clicking the description or the example copies its plain
// text to the clipboard and confirms with a toast. The descriptions are read
// once, when the page is made; the page follows "ThemeDidChange" and
// "LanguageDidChange" from then on. Main thread only.

#include "consoles/api_docs.hpp"
#include "consoles/copyable_text_field.hpp"
#include "consoles/styled_text.hpp"
#include "ui/layer_label.hpp"
#include "ui/panel.hpp"

#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class ImageView;

// One endpoint card of the console and its parts, which the console makes
// and fills.
class EndpointCard : public Panel {
  Q_OBJECT
public:
  explicit EndpointCard(QWidget* parent = nullptr) : Panel(parent) {}

  LayerLabel* methodTag = nullptr;
  QLabel* pathLabel = nullptr;
  CopyableTextField* descriptionLabel = nullptr;  // "descriptionLabel"
  Panel* codeBox = nullptr;
  CopyableTextField* curlLabel = nullptr;  // "curlLabel"
};

class CobaltfinBotViewController : public QWidget {
  Q_OBJECT
public:
  explicit CobaltfinBotViewController(QWidget* parent = nullptr);
  ~CobaltfinBotViewController() override;

  // A curl example coloured by five rules in order, each over every match,
  // a later rule overriding an earlier colour: "curl" as a word, the options
  // "-X ", "-H " and "-d ", the methods (bold), addresses and quoted texts.
  static StyledText highlightCurl(const QString& curl);

  // What the page holds, for tests and screenshots. The descriptions are
  // read in the Cobaltfin format.
  const QList<ApiDoc>& docs() const { return docs_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QScrollArea* scrollView() const { return scrollView_; }
  // The cards, in order.
  QList<EndpointCard*> cards() const;

  // The click action of the description and example labels: copies the
  // label's plain text and shows the toast. Any other widget does nothing.
  void copyContent(QObject* clicked);

private:
  void loadDocs();
  void buildView();
  QWidget* makeHeader();
  void addEndpoints();
  EndpointCard* makeEndpointCard(const QString& method, const QString& path, const QString& description,
                                 const QString& curl);
  static StyledText describedText(const QString& description);

  void handleLanguageChange();
  void handleThemeChange();
  void updateCardTheme(EndpointCard* card);
  void applyPageColors();

  ImageView* headerImageView_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* stackView_ = nullptr;  // the card column
  QVBoxLayout* stackLayout_ = nullptr;
  Panel* headerSeparator_ = nullptr;
  QList<ApiDoc> docs_;
};

}  // namespace orvanta
