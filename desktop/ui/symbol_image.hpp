#pragma once
// System symbols by name: the views ask for symbols by the platform's names
// ("gearshape", "chevron.right"); each known name stands for an image of the
// bootstrap-icons set that the build copies into the bundle's resources
// (Contents/Resources/symbols). The images are single-colour outlines,
// drawn tinted at the size asked for. An unknown name gives no image.

#include "ui/fonts.hpp"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanta {

class SymbolImage {
public:
  // The size a symbol is drawn at when nothing else is asked.
  static constexpr qreal defaultPointSize = 13;

  // The symbol called name, or none when the name is unknown or its image
  // cannot be read.
  static std::optional<SymbolImage> named(const QString& name, const QString& accessibilityDescription = {});

  // The same symbol at a point size (one point is one logical pixel); the
  // weight is kept for the record, the images have one stroke width.
  SymbolImage withConfiguration(qreal pointSize, FontWeight weight) const;

  const QString& name() const { return name_; }
  const QString& accessibilityDescription() const { return accessibilityDescription_; }
  qreal pointSize() const { return pointSize_; }
  FontWeight weight() const { return weight_; }
  // The image's file.
  const QString& filePath() const { return filePath_; }

  // The drawn size in logical pixels: the point size both ways.
  QSizeF size() const { return {pointSize_, pointSize_}; }

  // The symbol filled with tint, at size() (or the given logical size)
  // times the device pixel ratio.
  QImage render(const QColor& tint, qreal devicePixelRatio = 1.0) const;
  QImage render(const QSizeF& logicalSize, const QColor& tint, qreal devicePixelRatio = 1.0) const;

  // Keeps the last image drawn for a view, so that repainting does not read
  // and draw the file again while nothing changed.
  class RenderCache {
  public:
    QImage image(const SymbolImage& symbol, const QSizeF& logicalSize, const QColor& tint, qreal devicePixelRatio);

  private:
    QImage image_;
    QString filePath_;
    QSizeF size_;
    QColor tint_;
    qreal devicePixelRatio_ = 0;
  };

  // The symbol table.
  // The image file name of a symbol name ("hdd-rack.svg" for
  // "server.rack"), or none.
  static std::optional<QString> fileName(const QString& symbolName);
  // Every symbol name of the table.
  static QStringList symbolNames();

  // Where the images are: Contents/Resources/symbols of the running
  // program's bundle (folders::bundlePath()).
  static QString folder();

private:
  SymbolImage() = default;

  QString name_;
  QString accessibilityDescription_;
  QString filePath_;
  qreal pointSize_ = defaultPointSize;
  FontWeight weight_ = FontWeight::regular;
};

}  // namespace orvanta
