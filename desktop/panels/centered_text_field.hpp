#pragma once
// A one-line text field whose text, caret and selection sit in a rectangle
// inset 8 pixels left and right and centred vertically on the text's own
// height. Qt's line edit has no separate cell or field editor: the rectangle
// is given to it as text margins, kept up to date when its size, font or
// text change. It draws no frame and no background of its own, so the caret
// is drawn in the field's text colour over whatever lies beneath.

#include <QLineEdit>
#include <QRectF>
#include <QSizeF>

namespace orvanta {

class CenteredTextField : public QLineEdit {
  Q_OBJECT
public:
  explicit CenteredTextField(QWidget* parent = nullptr);

  // The rule for a field of the given size: 8 from the left and 16
  // narrower; when the text measures a height above 0, that height centred
  // vertically, else the inherited rectangle's top and height. In the
  // field's own coordinates.
  static QRectF textRect(const QSizeF& frame, qreal textHeight, const QRectF& inherited);

  // The rectangle in use now.
  QRectF currentTextRect() const;

  // The corner radius of the ring drawn inside the field's edge while it
  // has focus (that of the box it sits in).
  static constexpr qreal focusRingRadius = 8;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void updateTextMargins();
};

}  // namespace orvanta
