#pragma once
// Small helpers the panels share: localised texts with their "%@" marks
// filled, plain labels, and symbol images with a tint that follows the
// theme when the settings page recolours its views.

#include "ui/fonts.hpp"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QStringView>

class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class ImageView;

// The text colours the panels share, for the theme in force: primary
// "#E5E2E1"/"#1F1F1F", secondary "#C9C5C4"/"#5F5F5F", muted
// "#A0A0A0"/"#8A8A83".
QColor primaryTextColor(qreal alpha = 1.0);
QColor secondaryTextColor(qreal alpha = 1.0);
QColor mutedTextColor();

// The frame the pages share (layOutPageFrame) around a header column, its
// rows 4 apart, and a body of one widget.
void layOutPage(QWidget* page, QVBoxLayout* header, QWidget* separator, QWidget* body);

// A frameless scroll area over content, with a BrightScroller, through
// which the page's fill shows. resizable: the content takes the area's width.
QScrollArea* makeClearScrollArea(QWidget* content, bool resizable, Qt::ScrollBarPolicy vertical,
                                 QWidget* parent = nullptr);

// format with each "%@" replaced by the next of arguments, in order; marks
// beyond the arguments stay as they are.
QString fillFormat(const QString& format, const QStringList& arguments);

// A non-editable label without border or background, in a font and colour,
// showing its text as plain text.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// A view of the symbol name at a size and weight, tinted with the dark/light
// pair; the pair stays with the view, so reapplyThemedTint() can tint it
// again for the theme in force.
ImageView* makeSymbolView(const QString& name, qreal pointSize, FontWeight weight, QStringView darkHex,
                          QStringView lightHex, QWidget* parent = nullptr);
void setThemedTint(ImageView* view, QStringView darkHex, QStringView lightHex);
// Tints view again from the pair it carries; false when it carries none.
bool reapplyThemedTint(ImageView* view);

}  // namespace orvanta
