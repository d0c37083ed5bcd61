#pragma once
// A one-line label for text from outside (an extension's instance name, an
// id): the text is shown as plain text on one line (a line break shows as a
// blank), cut with "…" where the label's
// width ends, and the whole text is its tooltip, also as plain text (made
// when the pointer first rests on the label). Only the
// first shownCharacters characters of a very long text are ever measured or
// shown, so a text of any size costs no more than that.

#include <QLabel>
#include <QString>

namespace orvanta {

class ElidingLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

  // The text as given.
  const QString& fullText() const { return fullText_; }

  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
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
