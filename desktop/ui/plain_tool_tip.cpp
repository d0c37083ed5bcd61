#include "ui/plain_tool_tip.hpp"


#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace orvanta {
namespace {

const QChar ellipsis(0x2026);

// text in lines no wider than maxWidth, laid out once: a line breaks at a
// blank where there is one, else between two characters.
QStringList wrapped(const QString& text, const QFont& font, qreal maxWidth) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(maxWidth);
    lines.append(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  if (text.isEmpty()) lines.append(QString());
  return lines;
}

}  // namespace

QString plainToolTip(const QString& shownText) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QFontMetricsF metrics(QToolTip::font());
  QStringList lines = wrapped(shownText, QToolTip::font(), std::max(200, room.width() * 2 / 3));
  const auto maxLines = std::max<qsizetype>(1, qsizetype(room.height() * 0.9 / std::max<qreal>(1, metrics.lineSpacing())));
  if (lines.size() > maxLines) {
    lines.resize(maxLines);
    // The last line shown gives its last character to the mark.
    QString& last = lines.last();
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, last);
    boundaries.toEnd();
    last.truncate(std::max<qsizetype>(0, boundaries.toPreviousBoundary()));
    last += ellipsis;
  }
  // Kept as laid out here: blanks stay, and Qt wraps nothing more.
  return Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpacePre);
}

}  // namespace orvanta
