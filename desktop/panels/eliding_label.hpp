#pragma once
// A one-line label for text from outside (an extension's instance name, an
// id): the text is shown as plain text on one line (a line break shows as a
// blank), cut with "…" where the label's
// width ends, and the whole text is its tooltip, also as plain text. Only the
// first few thousand characters of a very long text are ever measured or
// shown, so a text of any size costs no more than that.

#include <QLabel>
#include <QString>

namespace orvanta {

class ElidingLabel : public QLabel {
  Q_OBJECT
public:
  // Characters of the text kept for showing and for the tooltip; a longer
  // text is cut there (and its tooltip ends in "…").
  static constexpr qsizetype keptCharacters = 4096;

  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

  // The text as given.
  const QString& fullText() const { return fullText_; }
  // A tooltip that shows text literally: Qt reads every tooltip as rich text
  // when it looks like markup, so the text goes in escaped, as rich text.
  static QString plainToolTip(const QString& text);

  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void elide();

  const QString fullText_;
  // The text kept for the tooltip, and what the label cuts from it: the
  // same on one line.
  const QString kept_;
  const QString shown_;
};

}  // namespace orvanta
