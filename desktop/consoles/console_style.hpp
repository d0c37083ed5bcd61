#pragma once
// What the two consoles share of their look: the frame of a page (header,
// separator, body) and small helpers for styled text. Their colours come
// from the palette. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

class QBoxLayout;
class QWidget;

namespace orvanta {
class Panel;
}

namespace orvanta::consoles {

// The text of a localisation key in the language in force.
QString localizedText(const char* key);

QTextCharFormat charFormat(const QFont& font, const QColor& color);
QTextCharFormat foreground(const QColor& color);

// The frame of a console page: the header 24 below the page's top and 36
// from its leading edge, a one-pixel separator across the page 12 below the
// header, and the body 30 below the separator, 24 from the other edges.
struct PageFrame {
  Panel* separator;
  QBoxLayout* body;
};
PageFrame buildPageFrame(QWidget* page, QWidget* header, QBoxLayout* body);

// Fills the page with its background colour and the separator with the
// line colour, in the theme in force.
void applyPageFrameColors(QWidget* page, Panel* separator);

}  // namespace orvanta::consoles
