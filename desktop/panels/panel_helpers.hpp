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

namespace orvanta {

class ImageView;

// The text of key in the language in force.
QString localized(const QString& key);

// format with each "%@" replaced by the next of arguments, in order; marks
// beyond the arguments stay as they are.
QString fillFormat(const QString& format, const QStringList& arguments);

// The first count characters (as the user sees them: a base character with
// its marks, or a surrogate pair, counts once) of text.
QString leadingCharacters(const QString& text, qsizetype count);

// A non-editable label without border or background, in a font and colour.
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
