#pragma once
// A borderless push button drawn by the design: a layer style (fill, corner
// radius, border), an optional shadow, a title in its own colour and font,
// and an optional tinted symbol before the title. Everything is drawn by
// hand, so the button looks the same on every desktop; focus reached from
// the keyboard shows as a ring inside its edge. Return and Enter press it
// as Space does.

#include "ui/focus_ring_state.hpp"
#include "ui/layer_style.hpp"
#include "ui/symbol_image.hpp"

#include <QColor>
#include <QPushButton>

#include <optional>

namespace orvanta {

class FlatButton : public QPushButton {
  Q_OBJECT
public:
  explicit FlatButton(const QString& title = {}, QWidget* parent = nullptr);

  const LayerStyle& layerStyle() const { return layer_; }
  void setLayerStyle(const LayerStyle& style);
  void setBackgroundColor(const QColor& color);
  void setCornerRadius(qreal radius);
  void setBorder(qreal width, const QColor& color);

  // A shadow cast beneath the button (none while its opacity is 0).
  const ShadowStyle& shadow() const { return shadow_; }
  void setShadow(const ShadowStyle& shadow);

  const QColor& titleColor() const { return titleColor_; }
  void setTitleColor(const QColor& color);

  // A symbol drawn before the title (or alone), tinted.
  void setImage(std::optional<SymbolImage> image);
  const std::optional<SymbolImage>& image() const { return image_; }
  void setTint(const QColor& tint);
  const QColor& tint() const { return tint_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Whether the focus ring is due (keyboard focus), for buttons that paint
  // themselves.
  bool showsFocusRing() const { return focusRing_.shown(*this); }

private:
  FocusRingState focusRing_;
  LayerStyle layer_;
  ShadowStyle shadow_;
  QColor titleColor_ = Qt::black;
  std::optional<SymbolImage> image_;
  QColor tint_ = Qt::black;
  SymbolImage::RenderCache rendered_;
};

}  // namespace orvanta
