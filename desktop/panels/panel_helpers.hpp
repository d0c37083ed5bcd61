#pragma once
// Small helpers the panels share: localised texts with their "%@" marks
// filled, plain labels, and symbol images with a tint that follows the
// theme when the settings page recolours its views.

#include "ui/color_pair.hpp"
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

// The frame the pages share (layOutPageFrame) around a header column, its
// rows 4 apart, and a body of one widget.
void layOutPage(QWidget* page, QVBoxLayout* header, QWidget* separator, QWidget* body);

// A frameless scroll area over content, with a BrightScroller, through
// which the page's fill shows. resizable: the content takes the area's width.
QScrollArea* makeClearScrollArea(QWidget* content, bool resizable, Qt::ScrollBarPolicy vertical,
                                 QWidget* parent = nullptr);

// format with each "%@" replaced by the next of arguments, in order; marks
// beyond the arguments stay as they are.
// Tab takes the controls under root in the order they are laid out: each
// layout's items in turn, row by row and column by column, a widget's own
// controls before its next sibling's. A child placed by hand over its
// parent's top (a card's header strip) comes before the laid-out ones;
// scroll areas are not entered.
void orderTabStopsAsLaidOut(QWidget* root);

QString fillFormat(const QString& format, const QStringList& arguments);

// A non-editable label without border or background, in a font and colour,
// showing its text as plain text.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// A view of the symbol name at a size and weight, tinted with a palette
// colour; the colour stays with the view, so reapplyThemedTint() can tint it
// again for the theme in force.
ImageView* makeSymbolView(const QString& name, qreal pointSize, FontWeight weight, const ColorPair& tint,
                          QWidget* parent = nullptr);
void setThemedTint(ImageView* view, const ColorPair& tint);
// Tints view again from the pair it carries; false when it carries none.
bool reapplyThemedTint(ImageView* view);

}  // namespace orvanta
