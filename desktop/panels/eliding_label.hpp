#pragma once
// A one-line label for text from outside (an extension's instance name, an
// id), given as shownText made it (bounded, its line breaks, bidirectional
// controls and invisible characters written visibly): shown as plain text,
// cut with "…" where the label's width ends; the whole text (or the whole
// value, where the text shown is a head of it) is its tooltip, also as plain
// text (made when the pointer first rests on the label). Assistive
// technology reads the text's head and the whole text's head, as readText
// cuts them, as its name and description. Only a head that fills the width
// is ever measured.

#include <QLabel>
#include <QString>

namespace orvanta {

class ElidingLabel : public QLabel {
  Q_OBJECT
public:
  // wholeText, when not empty, is the whole value that shownText is a head
  // of, as shownText made it.
  explicit ElidingLabel(const QString& shownText, QWidget* parent = nullptr, const QString& wholeText = {});

  // The text as given.
  const QString& fullText() const { return shown_; }
  // What the tooltip shows: the whole value as given, else the text.
  const QString& wholeText() const { return whole_; }

  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void elide();

  const QString shown_;
  const QString whole_;
};

}  // namespace orvanta
