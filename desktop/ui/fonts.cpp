#include "ui/fonts.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace orvanta {
namespace {

const QString interFamily = QStringLiteral("Inter");
const QString markFamily = QStringLiteral("DejaVu Sans");
// Chinese: Noto Sans CJK has real Regular and Bold faces, so headings keep
// their weight; WenQuanYi Micro Hei (one regular face) stands in where Noto
// is missing.
const QString chineseFamily = QStringLiteral("Noto Sans CJK SC");
const QString chineseFallbackFamily = QStringLiteral("WenQuanYi Micro Hei");
// The project's own monospaced face comes first, so code looks the same on
// every machine whatever the desktop's "monospace" is.
const QString monospacedFamily = QStringLiteral("DejaVu Sans Mono");
const QString chineseMonospacedFamily = QStringLiteral("Noto Sans Mono CJK SC");
const QString chineseMonospacedFallbackFamily = QStringLiteral("WenQuanYi Micro Hei Mono");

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
  return makeFont({interFamily, markFamily, chineseFamily, chineseFallbackFamily}, pixelSize, weight);
}

QFont monospacedSystemFont(int pixelSize, FontWeight weight) {
  // The desktop's fixed font only where the project's face is missing. It
  // may be named by an alias ("monospace"): the family it stands for is
  // named, before the Chinese fallbacks.
  const QString fixedFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
  QFont font = makeFont({monospacedFamily, fixedFamily, chineseMonospacedFamily, chineseMonospacedFallbackFamily},
                        pixelSize, weight);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

void installApplicationFont() { QApplication::setFont(systemFont(13)); }

}  // namespace orvanta
