#pragma once
// A view that shows one symbol image, tinted, centred and scaled down (never
// up) to fit its bounds.

#include "ui/symbol_image.hpp"

#include <QColor>
#include <QWidget>

#include <optional>

namespace orvanta {

class ImageView : public QWidget {
  Q_OBJECT
public:
  explicit ImageView(QWidget* parent = nullptr);

  // None shows nothing. The image's accessibility description becomes the
  // view's accessible name.
  void setImage(std::optional<SymbolImage> image);
  const std::optional<SymbolImage>& image() const { return image_; }

  void setTint(const QColor& tint);
  const QColor& tint() const { return tint_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<SymbolImage> image_;
  QColor tint_ = Qt::black;
  SymbolImage::RenderCache rendered_;
};

}  // namespace orvanta
