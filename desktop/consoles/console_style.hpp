#pragma once
// What the two consoles share of their look: the frame of a page (header,
// separator, body), the title row of its header and small helpers for styled
// text. Their colours come from the palette. Main thread only.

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
