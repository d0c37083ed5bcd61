#include "consoles/console_style.hpp"

#include "ui/language_manager.hpp"
#include "ui/layer_views.hpp"
#include "ui/palette.hpp"

#include <QBoxLayout>
#include <QPalette>
#include <QWidget>

namespace orvanta::consoles {
namespace {

constexpr int pageTopInset = 24;
constexpr int headerLeadingInset = 36;
constexpr int pageSideInset = 24;
constexpr int separatorGap = 12;
constexpr int bodyTopGap = 30;

}  // namespace

QString localizedText(const char* key) { return LanguageManager::shared().localized(QString::fromLatin1(key)); }

QTextCharFormat charFormat(const QFont& font, const QColor& color) {
  QTextCharFormat format;
  format.setFont(font);
  format.setForeground(color);
  return format;
}

QTextCharFormat foreground(const QColor& color) {
  QTextCharFormat format;
  format.setForeground(color);
  return format;
}

PageFrame buildPageFrame(QWidget* page, QWidget* header, QBoxLayout* body) {
  page->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* headerRow = new QHBoxLayout;
  headerRow->setContentsMargins(headerLeadingInset, pageTopInset, pageSideInset, 0);
  headerRow->addWidget(header, 1);
  column->addLayout(headerRow);
  column->addSpacing(separatorGap);

  auto* separator = new Panel;
  separator->setFixedHeight(1);
  column->addWidget(separator);

  body->setContentsMargins(pageSideInset, bodyTopGap, pageSideInset, pageSideInset);
  column->addLayout(body, 1);
  return {separator, body};
}

void applyPageFrameColors(QWidget* page, Panel* separator) {
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Palette::page());
  page->setPalette(palette);
  separator->setBackgroundColor(Palette::line(0.8));
}

}  // namespace orvanta::consoles
