#include "ui/plain_tool_tip.hpp"

#include "ui/grapheme_text.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace orvanta {
namespace {

const QChar ellipsis(0x2026);

bool isLineBreak(QStringView character) {
  const QChar c = character.front();
  return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
         c == QChar::ParagraphSeparator;
}

// text in lines no wider than maxWidth: a line breaks after its last blank
// when there is one, else between two characters; the text's own line
// breaks are kept.
QStringList wrapped(const QString& text, const QFontMetricsF& metrics, qreal maxWidth) {
  QStringList lines;
  QString line;
  qreal lineWidth = 0;
  qsizetype afterBlank = 0;  // where the line may break; 0: nowhere yet
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = boundaries.toNextBoundary(); end > 0; start = end, end = boundaries.toNextBoundary()) {
    const QStringView character = QStringView(text).sliced(start, end - start);
    if (isLineBreak(character)) {
      lines.append(std::exchange(line, {}));
      lineWidth = 0;
      afterBlank = 0;
      continue;
    }
    const qreal width = metrics.horizontalAdvance(character.toString());
    if (lineWidth + width > maxWidth && !line.isEmpty()) {
      const qsizetype cut = afterBlank > 0 ? afterBlank : line.size();
      lines.append(line.left(cut));
      line.remove(0, cut);
      lineWidth = metrics.horizontalAdvance(line);
      afterBlank = 0;
    }
    line += character;
    lineWidth += width;
    if (character.front().isSpace()) afterBlank = line.size();
  }
  lines.append(line);
  return lines;
}

}  // namespace

QString plainToolTip(const QString& text) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QFontMetricsF metrics(QToolTip::font());
  QStringList lines = wrapped(shownText(text), metrics, std::max(200, room.width() * 2 / 3));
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
