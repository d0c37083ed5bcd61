#include "ui/plain_tool_tip.hpp"

#include "ui/grapheme_text.hpp"

#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace orvanta {
namespace {

// text with a zero-width space after every toolTipBreakEvery characters of
// a run without white space.
QString withWrapPlaces(const QString& text) {
  QString wrappable;
  wrappable.reserve(text.size() + text.size() / toolTipBreakEvery + 1);
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  int run = 0;
  for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
    const QStringView character = QStringView(text).sliced(start, end - start);
    run = character.front().isSpace() ? 0 : run + 1;
    wrappable += character;
    if (run == toolTipBreakEvery && end < text.size()) {
      wrappable += QChar(0x200B);
      run = 0;
    }
    start = end;
  }
  return wrappable;
}

}  // namespace

QString plainToolTip(const QString& text) {
  return Qt::convertFromPlainText(withWrapPlaces(shownText(text)), Qt::WhiteSpaceNormal);
}

}  // namespace orvanta
