#pragma once
// Colouring of the curl examples the consoles show: the whole example in the
// small monospaced font and the secondary colour, then each rule in order
// laid over its matches, a later rule overriding an earlier one's colour
// where they overlap. Main thread only.

#include "consoles/styled_text.hpp"

#include <QList>
#include <QString>
#include <QTextCharFormat>

namespace orvanta::consoles {

// Which matches of a rule are coloured.
enum class Matches { first, every };

struct CurlRule {
  QString pattern;  // a regular expression; one that does not compile is skipped
  QTextCharFormat format;
  Matches matches;
};

StyledText highlightCurl(const QString& curl, const QList<CurlRule>& rules);

}  // namespace orvanta::consoles
