#pragma once
// The Cobaltfin console: the AI-site REST API descriptions of
// "cobaltfin_api_docs.json" as a scrolling column of cards, each with the
// method as a coloured tag, the path, the description and the highlighted
// curl example. Clicking the description or the example copies its plain
// text to the clipboard and confirms with a toast. The descriptions are read
// once, when the page is made; the page follows "ThemeDidChange" and
// "LanguageDidChange" from then on. Main thread only.

#include "consoles/api_docs.hpp"
#include "consoles/styled_text.hpp"
#include "ui/layer_views.hpp"

#include <QLabel>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class ImageView;

// A wrapping, selectable label showing styled text that keeps its plain
// text; a click (a press and release without dragging) reports clicked().
class CopyableTextField : public QLabel {
  Q_OBJECT
public:
  explicit CopyableTextField(QWidget* parent = nullptr);

  void setStyledText(const StyledText& text);
  const QString& plainText() const { return plainText_; }

signals:
  void clicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString plainText_;
  std::optional<QPoint> pressedAt_;
};

// One endpoint card and its parts.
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
  // One description of "cobaltfin_api_docs.json".
  struct ApiDoc {
    QString id;
    QString name;
    std::optional<QString> name_zh;
    QString method;
    QString path;
    QString summary;
    std::optional<QString> summary_zh;
    QString description;
    std::optional<QString> description_zh;
    QString curl;
    std::optional<QString> response;
    std::optional<QString> request_body;

    // The description in the language in force: the Chinese form when
    // Chinese is in force and that form holds at least one character.
    QString localizedDescription() const;

    // A whole file: every element must be a valid record, read in the key
    // order of the fields above.
    static apidocs::Decoding<ApiDoc> decodeList(const QByteArray& json);
  };

  explicit CobaltfinBotViewController(QWidget* parent = nullptr);
  ~CobaltfinBotViewController() override;

  // A curl example coloured by five rules in order, each over every match,
  // a later rule overriding an earlier colour: "curl" as a word, the options
  // "-X ", "-H " and "-d ", the methods (bold), addresses and quoted texts.
  static StyledText highlightCurl(const QString& curl);

  // What the page holds, for tests and screenshots.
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
