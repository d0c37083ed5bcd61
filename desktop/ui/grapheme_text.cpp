#include "ui/grapheme_text.hpp"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <optional>

namespace orvanta {
namespace {

// A boundary Qt finds between the halves of a surrogate pair (it does, after
// some Devanagari letters), which no character may end at.
bool splitsAPair(QStringView text, qsizetype index) {
  return index > 0 && index < text.size() && text[index - 1].isHighSurrogate() && text[index].isLowSurrogate();
}

// Where the count-th character of text ends, looking only at text's head:
// boundaries are found in a window that starts a little larger than count
// and doubles while it holds fewer characters, never past limit units. A
// window's last unit may split a character, so its end counts only when it
// is the text's end. Returns the end of the last whole character found; when
// not even the first character ends within limit units (a letter with
// thousands of marks), the end of the window, inside that character, so that
// a text is never cut to nothing.
qsizetype endOfCharacters(QStringView text, qsizetype count, qsizetype limit) {
  qsizetype window = std::min(text.size(), count * 2 + 16);
  while (true) {
    // A surrogate pair is never split: its halves alone read as other classes.
    if (window < text.size() && text[window - 1].isHighSurrogate()) ++window;
    const bool whole = window >= text.size();
    const QStringView head = text.first(window);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    qsizetype end = 0;
    qsizetype taken = 0;
    for (qsizetype next = boundaries.toNextBoundary(); next > 0 && taken < count; next = boundaries.toNextBoundary()) {
      if (next == head.size() && !whole) break;
      if (splitsAPair(head, next)) continue;
      end = next;
      ++taken;
    }
    if (taken == count || whole) return end;
    if (window >= limit) return end > 0 ? end : window;
    window = std::min({text.size(), window * 2, limit});
  }
}

}  // namespace

QString leadingCharacters(QStringView text, qsizetype count) {
  if (count <= 0) return {};
  if (text.size() <= count) return text.toString();
  // A character of more than 16 units (a base with many marks) is rare; a
  // text made of such giants is cut at the last whole one within 16 units
  // per character asked for.
  const qsizetype end = endOfCharacters(text, count, count * 16 + 16);
  return text.first(end).toString();
}

namespace {

// ---- what a code point is ------------------------------------------------------------

// The code point at index (a lone half of a surrogate pair is itself) and
// how many units it takes.
char32_t codePointAt(QStringView text, qsizetype index, qsizetype& units) {
  const char16_t unit = text[index].unicode();
  if (QChar::isHighSurrogate(unit) && index + 1 < text.size() && QChar::isLowSurrogate(text[index + 1].unicode())) {
    units = 2;
    return QChar::surrogateToUcs4(unit, text[index + 1].unicode());
  }
  units = 1;
  return unit;
}

bool isMark(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

bool isFormat(char32_t c) { return QChar::category(c) == QChar::Other_Format; }

// Unicode's default-ignorable code points: shown as nothing where a font has
// no glyph for them, which is almost everywhere.
bool isDefaultIgnorable(char32_t c) {
  if (c < 0x00AD) return false;
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// A code point that shows something, or belongs to what does (a mark, a
// variation selector): not a control, a format character, a separator or
// blank, half a surrogate pair, or a filler that shows as nothing.
bool isVisible(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      return isMark(c) || !isDefaultIgnorable(c);
  }
}

// What goes on extending a character past any look at its boundaries:
// combining marks, the joiners, emoji skin tones and tags.
bool extendsCharacter(char32_t c) {
  return isMark(c) || c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// What an emoji sequence joins after a zero width joiner: a pictograph
// (near enough: other symbols, and the planes' emoji blocks).
bool isPictographic(char32_t c) {
  return QChar::category(c) == QChar::Symbol_Other || (c >= 0x1F000 && c <= 0x1FAFF);
}

// Hangul jamo and syllables that join into one character (a leading
// consonant before a vowel, and so on).
bool hangulJoins(char32_t before, char32_t c) {
  const auto leading = [](char32_t u) { return (u >= 0x1100 && u <= 0x115F) || (u >= 0xA960 && u <= 0xA97C); };
  const auto vowel = [](char32_t u) { return (u >= 0x1160 && u <= 0x11A7) || (u >= 0xD7B0 && u <= 0xD7C6); };
  const auto trailing = [](char32_t u) { return (u >= 0x11A8 && u <= 0x11FF) || (u >= 0xD7CB && u <= 0xD7FB); };
  const auto syllable = [](char32_t u) { return u >= 0xAC00 && u <= 0xD7A3; };
  const auto open = [&](char32_t u) { return syllable(u) && (u - 0xAC00) % 28 == 0; };
  if (leading(before)) return leading(c) || vowel(c) || syllable(c);
  if (vowel(before) || open(before)) return vowel(c) || trailing(c);
  if (trailing(before) || syllable(before)) return trailing(c);
  return false;
}

// A joiner at index that stands between two visible characters.
bool joinsVisibleCharacters(QStringView text, qsizetype index, qsizetype units) {
  if (index == 0 || index + units >= text.size()) return false;
  qsizetype before = index - 1;
  if (splitsAPair(text, before)) --before;
  qsizetype unused = 0;
  return isVisible(codePointAt(text, before, unused)) && isVisible(codePointAt(text, index + units, unused));
}

bool needsEscape(QStringView text, qsizetype index, qsizetype units, char32_t c, OutsideText kind) {
  if (c == u'\t') return false;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  if (c < 0xAD) return false;
  if (QChar::category(c) == QChar::Other_Surrogate) return true;
  if (isFormat(c)) {
    return kind != OutsideText::name || (c != 0x200C && c != 0x200D) || !joinsVisibleCharacters(text, index, units);
  }
  return kind == OutsideText::id && isDefaultIgnorable(c);
}

// A text that neither escaping nor the bound on a character's marks can
// change: every unit is a printable character below the combining marks
// (U+0300) other than the soft hyphen, or a tab.
bool isPlain(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar unit) {
    const char16_t c = unit.unicode();
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD) || c == u'\t';
  });
}

void appendEscaped(QString& out, char32_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto appendHex = [&out](char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += QLatin1Char(hex[(value >> shift) & 0xF]);
  };
  if (c == u'\n') {
    out += QStringLiteral("\\n");
  } else if (c == u'\r') {
    out += QStringLiteral("\\r");
  } else if (c <= 0x7F) {
    out += QStringLiteral("\\x");
    appendHex(c, 2);
  } else if (c <= 0xFFFF) {
    out += QStringLiteral("\\u");
    appendHex(c, 4);
  } else {
    out += QStringLiteral("\\U");
    appendHex(c, 8);
  }
}

// ---- characters ----------------------------------------------------------------------

// Half of a surrogate pair without its other half.
bool isLoneSurrogate(QStringView text, qsizetype index) {
  const QChar unit = text[index];
  if (unit.isHighSurrogate()) return index + 1 >= text.size() || !text[index + 1].isLowSurrogate();
  if (unit.isLowSurrogate()) return index == 0 || !text[index - 1].isHighSurrogate();
  return false;
}

// The characters of a text, one after another from its start. Boundaries are
// found in windows of lookUnits units that start at a character, so that no
// more of the text is looked at than the characters asked for. A lone half
// of a surrogate pair is a character of its own, and no window reaches past
// one (Qt's boundaries lose their step after one). A character that fills a
// whole window (a letter with thousands of marks) ends where the code points
// that extend a character end.
class Characters {
public:
  explicit Characters(QStringView text) : text_(text) {}

  // The end of the character that starts at start, a boundary.
  qsizetype endFrom(qsizetype start) {
    if (start >= text_.size()) return text_.size();
    if (isLoneSurrogate(text_, start)) return start + 1;
    if (!finder_ || start < windowStart_ || start >= windowEnd_) open(start);
    finder_->setPosition(start - windowStart_);
    qsizetype end = windowStart_ + finder_->toNextBoundary();
    while (end < windowEnd_ && splitsAPair(text_, end)) end = windowStart_ + finder_->toNextBoundary();
    if (end < windowEnd_ || windowEndsText_) return end;
    // The window's end may split the character: it is looked at again in a
    // window of its own.
    if (start > windowStart_) {
      open(start);
      return endFrom(start);
    }
    qsizetype index = windowEnd_;
    qsizetype units = 0;
    while (index < text_.size() && extendsCharacter(codePointAt(text_, index, units))) index += units;
    return index;
  }

private:
  static constexpr qsizetype lookUnits = 4096;

  void open(qsizetype start) {
    qsizetype end = std::min(text_.size(), start + lookUnits);
    // A surrogate pair is never split: its halves alone read as other classes.
    if (end < text_.size() && text_[end - 1].isHighSurrogate()) ++end;
    windowEndsText_ = end == text_.size();
    for (qsizetype index = start; index < end; ++index) {
      if (isLoneSurrogate(text_, index)) {
        end = index;
        windowEndsText_ = true;
        break;
      }
    }
    windowStart_ = start;
    windowEnd_ = end;
    finder_.emplace(QTextBoundaryFinder::Grapheme, text_.data() + start, end - start);
  }

  QStringView text_;
  std::optional<QTextBoundaryFinder> finder_;
  qsizetype windowStart_ = 0;
  qsizetype windowEnd_ = 0;
  // The window ends where a character surely ends: at the text's end or at
  // a lone half of a pair.
  bool windowEndsText_ = false;
};

// What the head being kept holds of the character it is at: the code points
// it keeps after its first, the marks among them, and how many it lost. A
// character that would join the one before it on screen goes on with it:
// one that starts with what extends a character (a mark after a control,
// say, which Qt gives a character of its own), one after a joiner, the
// second half of a flag, a Hangul jamo that joins the one before it. Qt's
// boundaries go astray around some surrogate pairs (after Devanagari
// letters, say); this keeps what they split apart and the screen puts back
// together within one character's bound.
struct Run {
  int parts = 0;
  int marks = 0;
  qsizetype lost = 0;
  // How many regional indicators (the halves of a flag) end the run.
  int trailingRegionals = 0;
};

// Ends the run: the mark of what it lost, when it lost something.
void endRun(QString& out, Run& run) {
  if (run.lost > 0) out += QStringLiteral("\u2026(+") + QString::number(run.lost) + QStringLiteral(" marks)");
  run = {};
}

// How many code points text[start, end) holds.
qsizetype codePointsIn(QStringView text, qsizetype start, qsizetype end) {
  qsizetype count = 0;
  for (qsizetype index = start; index < end; ++index) {
    if (!(text[index].isLowSurrogate() && index > start && text[index - 1].isHighSurrogate())) ++count;
  }
  return count;
}

// Appends the character text[start, end) as it is kept: its first code point
// (unless it goes on with the run before it) and what may follow it, escaped
// as kind asks when one is given; what it loses counts in the run.
void appendCharacter(QString& out, QStringView text, qsizetype start, qsizetype end, std::optional<OutsideText> kind,
                     Run& run) {
  qsizetype units = 0;
  bool goesOn = false;
  if (start > 0) {
    const char32_t first = codePointAt(text, start, units);
    qsizetype before = start - 1;
    if (splitsAPair(text, before)) --before;
    const char32_t previous = codePointAt(text, before, units);
    goesOn = extendsCharacter(first) || (previous == 0x200D && isPictographic(first)) || hangulJoins(previous, first) ||
             (isRegionalIndicator(first) && run.trailingRegionals % 2 == 1);
  }
  if (!goesOn) endRun(out, run);
  for (qsizetype index = start; index < end; index += units) {
    const char32_t c = codePointAt(text, index, units);
    if (index > start || goesOn) {
      const bool mark = isMark(c);
      if (run.lost > 0 || run.parts == shownPartsPerCharacter || (mark && run.marks == shownMarksPerCharacter)) {
        run.lost += codePointsIn(text, index, end);
        return;
      }
      ++run.parts;
      if (mark) ++run.marks;
    }
    if (kind && needsEscape(text, index, units, c, *kind)) {
      appendEscaped(out, c);
    } else {
      out.append(text.sliced(index, units));
    }
    run.trailingRegionals = isRegionalIndicator(c) ? run.trailingRegionals + 1 : 0;
  }
}

// The first count characters of text, kept and, when kind is given,
// escaped; cut tells whether text goes on past them.
QString keptHead(QStringView text, qsizetype count, std::optional<OutsideText> kind, bool& cut) {
  // A plain head (and a plain character after it, which nothing joins to
  // the head) is its first count units, as they are.
  if (isPlain(text.first(std::min(text.size(), count + 1)))) {
    cut = text.size() > count;
    return text.first(std::min(text.size(), count)).toString();
  }
  // Characters of 16 units and more are rare: no character that starts past
  // 16 units per character asked for is taken.
  const qsizetype limit =
      count >= std::numeric_limits<qsizetype>::max() / 32 ? std::numeric_limits<qsizetype>::max() : count * 16 + 16;
  QString out;
  Characters characters(text);
  Run run;
  qsizetype start = 0;
  for (qsizetype taken = 0; start < text.size() && taken < count && (taken == 0 || start < limit); ++taken) {
    const qsizetype end = characters.endFrom(start);
    appendCharacter(out, text, start, end, kind, run);
    start = end;
  }
  endRun(out, run);
  cut = start < text.size();
  return out;
}

}  // namespace

QString keptCharacters(QStringView text, qsizetype count, bool* cut) {
  bool headCut = false;
  QString kept;
  if (count > 0) {
    kept = keptHead(text, count, std::nullopt, headCut);
  } else {
    headCut = !text.isEmpty();
  }
  if (cut != nullptr) *cut = headCut;
  return kept;
}

QString escapeControlCharacters(const QString& text, OutsideText kind) {
  if (isPlain(text)) return text;  // unchanged, and not copied
  bool cut = false;
  return keptHead(text, text.size(), kind, cut);
}

QString shownText(QStringView text, qsizetype count, OutsideText kind) {
  if (count <= 0) return text.isEmpty() ? QString() : QStringLiteral("\u2026");
  bool cut = false;
  const QString shown = keptHead(text, count, kind, cut);
  return cut ? shown + QStringLiteral("\u2026") : shown;
}

QString readText(const QString& shown, qsizetype count) {
  const QString head = leadingCharacters(shown, count);
  if (head.size() == shown.size()) return head;
  return leadingCharacters(head, count - 1) + QStringLiteral("\u2026");
}

QString lookOf(QStringView shown) {
  QString look;
  look.reserve(shown.size());
  for (qsizetype index = 0; index < shown.size();) {
    qsizetype units = 0;
    const char32_t c = codePointAt(shown, index, units);
    if (QChar::category(c) == QChar::Separator_Space) {
      look.append(QLatin1Char(' '));
    } else if (!isFormat(c) && !isDefaultIgnorable(c)) {
      look.append(shown.sliced(index, units));
    }
    index += units;
  }
  return look;
}

}  // namespace orvanta
