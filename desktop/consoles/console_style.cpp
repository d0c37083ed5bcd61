/*
 * Builds the pieces both console pages share. buildPageFrame puts the header widget in a row that
 * gives it all the spare width, makes a new separator panel, and hands row, separator and body to
 * layOutPageFrame. addHeaderTitle appends an icon and a title label to a header row.
 * applyPageFrameColors reads the palette when it is called, so the page and separator change
 * colour only when it runs again. The two format helpers build QTextCharFormat values for styled
 * text.
 */
#include "consoles/console_style.hpp"

#include "ui/design_system_v2.hpp"
#include "ui/fonts.hpp"
#include "ui/image_view.hpp"
#include "ui/page_frame.hpp"
#include "ui/palette.hpp"
#include "ui/panel.hpp"
#include "ui/symbol_image.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace orvanta::consoles {

QTextCharFormat charFormat(const QFont& font, const QColor& color) {
  QTextCharFormat format;
  format.setFont(font);
  format.setForeground(color);
  return format;
}

// Only the colour is set, so merging this format over a span recolours it but keeps its font.
QTextCharFormat foreground(const QColor& color) {
  QTextCharFormat format;
  format.setForeground(color);
  return format;
}

PageFrame buildPageFrame(QWidget* page, QWidget* header, QBoxLayout* body) {
  // Auto-fill makes the widget paint its Window role, which applyPageFrameColors sets to the page
  // colour; without it that colour would not show.
  page->setAutoFillBackground(true);
  auto* headerRow = new QHBoxLayout;
  headerRow->addWidget(header, 1);
  // The separator starts without a colour; applyPageFrameColors gives it the line colour.
  auto* separator = new Panel;
  layOutPageFrame(page, headerRow, separator, body);
  return {separator, body};
}

HeaderTitle addHeaderTitle(QHBoxLayout* row, const QString& symbolName) {
  row->setSpacing(8);
  auto* icon = new ImageView;
  // If no symbol has that name, the icon stays empty but still takes its fixed 20 by 20 square, so
  // the title keeps the same place.
  if (auto symbol = SymbolImage::named(symbolName)) icon->setImage(symbol->withConfiguration(20, FontWeight::semibold));
  icon->setFixedSize(20, 20);
  auto* label = new QLabel;
  label->setFont(DSV2::fontTitleLg());
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(label, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return {icon, label};
}

void applyPageFrameColors(QWidget* page, Panel* separator) {
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Palette::page());
  page->setPalette(palette);
  separator->setBackgroundColor(Palette::line(0.8));
}

}  // namespace orvanta::consoles
