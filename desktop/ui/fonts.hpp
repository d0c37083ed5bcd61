#pragma once
// The front end's fonts. The interface font is Inter (real Medium, SemiBold
// and Bold faces; a UI font close to the platform's own), with the DejaVu
// arrows and marks and, for Chinese, Noto Sans CJK (regular and bold faces)
// then WenQuanYi Micro Hei as fallbacks; the monospaced font is DejaVu Sans
// Mono, then the desktop's fixed font. Sizes are in pixels: one point of the
// design is one logical pixel.

#include <QFont>

namespace orvanta {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

QFont::Weight qtWeight(FontWeight weight);

// The interface ("system") font at a size and weight.
QFont systemFont(int pixelSize, FontWeight weight = FontWeight::regular);

// The monospaced system font at a size and weight.
QFont monospacedSystemFont(int pixelSize, FontWeight weight = FontWeight::regular);

// Makes the interface font (13 pixels, regular) the application's font. The
// program's main() and the test main() call it once, after the application
// object is made.
void installApplicationFont();

}  // namespace orvanta
