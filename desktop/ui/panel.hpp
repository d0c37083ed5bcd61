/*
 * A widget whose look is one LayerStyle held by value. The setters replace the style whole, or
 * change its background, corner radius or border, and paintEvent draws it.
 */
#pragma once
// A plain view drawn with a layer style.

#include "ui/layer_style.hpp"

#include <QWidget>

namespace orvanta {

class Panel : public QWidget {
  Q_OBJECT
public:
  explicit Panel(QWidget* parent = nullptr);

  const LayerStyle& layerStyle() const { return style_; }
  void setLayerStyle(const LayerStyle& style);
  void setBackgroundColor(const QColor& color);
  void setCornerRadius(qreal radius);
  void setBorder(qreal width, const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LayerStyle style_;
};

}  // namespace orvanta
