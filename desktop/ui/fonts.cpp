#include "ui/fonts.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace orvanta {
namespace {

const QString interFamily = QStringLiteral("Inter");
const QString markFamily = QStringLiteral("DejaVu Sans");
const QString chineseFamily = QStringLiteral("WenQuanYi Micro Hei");
const QString chineseMonospacedFamily = QStringLiteral("WenQuanYi Micro Hei Mono");

QFont makeFont(const QStringList& families, int pixelSize, FontWeight weight) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelSize);
  font.setWeight(qtWeight(weight));
  return font;
}

}  // namespace

QFont::Weight qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight: return QFont::Thin;
    case FontWeight::thin: return QFont::ExtraLight;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
  }
  return QFont::Normal;
}

QFont systemFont(int pixelSize, FontWeight weight) {
  return makeFont({interFamily, markFamily, chineseFamily}, pixelSize, weight);
}

QFont monospacedSystemFont(int pixelSize, FontWeight weight) {
  // The fixed font may be named by an alias ("monospace"); the family it
  // stands for must come first, before the Chinese fallback.
  const QString fixedFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
  QFont font = makeFont({fixedFamily, chineseMonospacedFamily}, pixelSize, weight);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

void installApplicationFont() { QApplication::setFont(systemFont(13)); }

}  // namespace orvanta
