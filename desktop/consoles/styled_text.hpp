#pragma once
// Text with character formats (font, colours, background) and paragraph
// styles, built piece by piece and then laid into a text view or rendered as
// rich text for a label. Later formats laid over a range override only the
// properties they set. A paragraph takes the style of its first character;
// a paragraph whose first character has none keeps the default look.

#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>

class QTextCursor;

namespace orvanta {

// Paragraph spacing in the design's terms (points are pixels): extra space
// between the lines, after the paragraph and before it.
struct ParagraphStyle {
  qreal lineSpacing = 0;
  qreal paragraphSpacing = 0;
  qreal paragraphSpacingBefore = 0;

  bool operator==(const ParagraphStyle&) const = default;
  QTextBlockFormat blockFormat() const;
};

class StyledText {
public:
  StyledText() = default;
  // text with format over its whole length.
  StyledText(const QString& text, const QTextCharFormat& format, std::optional<ParagraphStyle> paragraph = {});

  const QString& text() const { return text_; }
  qsizetype length() const { return text_.size(); }

  void append(const StyledText& other);
  void append(const QString& text, const QTextCharFormat& format, std::optional<ParagraphStyle> paragraph = {});

  // Merges format into the characters of [start, start + length).
  void applyFormat(qsizetype start, qsizetype length, const QTextCharFormat& format);
  // Lays paragraph over [start, start + length).
  void setParagraphStyle(qsizetype start, qsizetype length, const ParagraphStyle& paragraph);

  // The format and paragraph style of one character.
  QTextCharFormat formatAt(qsizetype position) const;
  std::optional<ParagraphStyle> paragraphStyleAt(qsizetype position) const;

  // Inserts the text at the cursor, each run with its format, and gives every
  // paragraph begun here the style of its first character.
  void insertInto(QTextCursor& cursor) const;
  // The text as rich text (HTML) for a label.
  QString toHtml() const;

private:
  QString text_;
  QList<QTextCharFormat> formats_;                 // one per character
  QList<std::optional<ParagraphStyle>> paragraphs_;  // one per character
};

}  // namespace orvanta
