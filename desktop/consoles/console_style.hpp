#pragma once
// What the two consoles share of their look: the colour pairs both use, the
// frame of a page (header, separator, body), the title row of its header and
// small helpers for styled text. Main thread only.

#include "ui/theme_manager.hpp"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace orvanta {
class ImageView;
class Panel;
}

namespace orvanta::consoles {

// A dark/light pair of hex texts, read in the theme in force.
struct ColorPair {
  const char16_t* dark;
  const char16_t* light;
  QColor operator()(qreal alpha = 1.0) const { return themedColor(dark, light, alpha); }
};

inline constexpr ColorPair pageColor{u"#131313", u"#FFFFFF"};
inline constexpr ColorPair accentColor{u"#FF8A6B", u"#F5451E"};
inline constexpr ColorPair primaryColor{u"#E5E2E1", u"#1F1F1F"};
inline constexpr ColorPair secondaryColor{u"#C9C5C4", u"#5F5F5F"};
inline constexpr ColorPair captionColor{u"#A0A0A0", u"#8A8A83"};
inline constexpr ColorPair lineColor{u"#343434", u"#EEEDE8"};
inline constexpr ColorPair borderColor{u"#4A4A4A", u"#E5E5E0"};
inline constexpr ColorPair panelColor{u"#2A2A2A", u"#F7F7F6"};
inline constexpr ColorPair blueColor{u"#68D3FF", u"#0EA5E9"};
inline constexpr ColorPair greenColor{u"#42E355", u"#16A34A"};

QTextCharFormat charFormat(const QFont& font, const QColor& color);
QTextCharFormat foreground(const QColor& color);

// The frame the pages share (layOutPageFrame) on a console page, which
// fills its background, around a header widget and a body layout.
struct PageFrame {
  Panel* separator;
  QBoxLayout* body;
};
PageFrame buildPageFrame(QWidget* page, QWidget* header, QBoxLayout* body);

// The title row of a console's header: the symbol's image at 20 points,
// semibold, in a 20-pixel square, then the title label in the large title
// font, 8 apart and centred vertically, the spare width after them.
struct HeaderTitle {
  ImageView* icon;
  QLabel* label;
};
HeaderTitle addHeaderTitle(QHBoxLayout* row, const QString& symbolName);

// Fills the page with its background colour and the separator with the
// line colour, in the theme in force.
void applyPageFrameColors(QWidget* page, Panel* separator);

}  // namespace orvanta::consoles
