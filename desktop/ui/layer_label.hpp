#pragma once
// A label whose text is drawn over a layer style.

#include "ui/layer_style.hpp"

#include <QLabel>

namespace orvanta {

class LayerLabel : public QLabel {
  Q_OBJECT
public:
  explicit LayerLabel(const QString& text = {}, QWidget* parent = nullptr);

  const LayerStyle& layerStyle() const { return style_; }
  void setLayerStyle(const LayerStyle& style);
  void setBackgroundColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LayerStyle style_;
};

}  // namespace orvanta
