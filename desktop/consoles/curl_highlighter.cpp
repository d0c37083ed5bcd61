/*
 * Colours a curl example by giving every character the small monospaced font in the secondary
 * colour, then merging each rule's format over its pattern's matches, rule by rule in list order.
 */
#include "consoles/curl_highlighter.hpp"

#include "consoles/console_style.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/palette.hpp"

#include <QRegularExpression>

namespace orvanta::consoles {

StyledText highlightCurl(const QString& curl, const QList<CurlRule>& rules) {
  StyledText highlighted(curl, charFormat(DSV2::fontMonoSm(), Palette::secondaryText()));
  for (const CurlRule& rule : rules) {
    const QRegularExpression expression(rule.pattern, QRegularExpression::UseUnicodePropertiesOption);
    // A pattern that does not compile colours nothing, and the remaining rules still apply.
    if (!expression.isValid()) continue;
    for (auto matches = expression.globalMatch(curl); matches.hasNext();) {
      const QRegularExpressionMatch match = matches.next();
      highlighted.applyFormat(match.capturedStart(), match.capturedLength(), rule.format);
      if (rule.matches == Matches::first) break;
    }
  }
  return highlighted;
}

}  // namespace orvanta::consoles
