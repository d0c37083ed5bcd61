#pragma once
// A one-line label for text from outside (an extension's instance name, an
// id), given as shownText made it (bounded, its line breaks and
// bidirectional controls written visibly): shown as plain text, cut with "…"
// where the label's width ends; the whole text is its tooltip, also as plain
// text (made when the pointer first rests on the label), and its accessible
// description. Only a head that fills the width is ever measured.

#include <QLabel>
#include <QString>

namespace orvanta {

class ElidingLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidingLabel(const QString& shownText, QWidget* parent = nullptr);

  // The text as given.
  const QString& fullText() const { return shown_; }

  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void elide();

  const QString shown_;
};

}  // namespace orvanta
