#pragma once
// A wrapping, selectable label showing styled text that keeps its plain
// text, for texts the reader copies with a click. Main thread only.

#include "consoles/styled_text.hpp"
#include "ui/focus_ring_state.hpp"

#include <QLabel>
#include <QPoint>
#include <QString>

#include <optional>

class QMouseEvent;
class QWidget;

namespace orvanta {

// A click (a press and release without dragging) reports clicked(); a drag
// selects text as in any selectable label. Tab reaches it, showing the focus
// ring, and Return, Enter or Space report clicked() too.
class CopyableTextField : public QLabel {
  Q_OBJECT
public:
  explicit CopyableTextField(QWidget* parent = nullptr);

  void setStyledText(const StyledText& text);
  const QString& plainText() const { return plainText_; }

signals:
  void clicked();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString plainText_;
  std::optional<QPoint> pressedAt_;
  FocusRingState focusRing_;
};

}  // namespace orvanta
