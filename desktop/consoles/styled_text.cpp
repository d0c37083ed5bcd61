/*
 * Keeps one character format and one optional paragraph style per character, so ranges can be
 * recoloured or restyled independently; insertInto writes runs of equal formats through a cursor
 * and sets each new block's format from its first character, and toHtml renders through a scratch
 * document.
 */
#include "consoles/styled_text.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace orvanta {

QTextBlockFormat ParagraphStyle::blockFormat() const {
  QTextBlockFormat format;
  // LineDistanceHeight adds lineSpacing pixels between lines instead of scaling them.
  format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
  format.setBottomMargin(paragraphSpacing);
  format.setTopMargin(paragraphSpacingBefore);
  return format;
}

StyledText::StyledText(const QString& text, const QTextCharFormat& format, std::optional<ParagraphStyle> paragraph) {
  append(text, format, paragraph);
}

void StyledText::append(const StyledText& other) {
  text_ += other.text_;
  formats_ += other.formats_;
  paragraphs_ += other.paragraphs_;
}

void StyledText::append(const QString& text, const QTextCharFormat& format, std::optional<ParagraphStyle> paragraph) {
  text_ += text;
  // Both per-character lists grow by text.size(), so they stay as long as text_; empty text adds
  // nothing.
  formats_.insert(formats_.size(), text.size(), format);
  paragraphs_.insert(paragraphs_.size(), text.size(), paragraph);
}

void StyledText::applyFormat(qsizetype start, qsizetype length, const QTextCharFormat& format) {
  // Ranges are clamped to the text: start -2, length 5 on ten characters touches 0–2; merge keeps
  // properties the new format leaves unset.
  const qsizetype end = std::min(start + length, text_.size());
  for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i) formats_[i].merge(format);
}

void StyledText::setParagraphStyle(qsizetype start, qsizetype length, const ParagraphStyle& paragraph) {
  const qsizetype end = std::min(start + length, text_.size());
  for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i) paragraphs_[i] = paragraph;
}

QTextCharFormat StyledText::formatAt(qsizetype position) const { return formats_.value(position); }

std::optional<ParagraphStyle> StyledText::paragraphStyleAt(qsizetype position) const {
  return paragraphs_.value(position);
}

void StyledText::insertInto(QTextCursor& cursor) const {
  const int start = cursor.position();
  qsizetype runStart = 0;
  for (qsizetype i = 1; i <= text_.size(); ++i) {
    // A run ends at the first differing format or at the end of the text, which flushes the last
    // run; empty text inserts nothing.
    if (i < text_.size() && formats_[i] == formats_[runStart]) continue;
    cursor.insertText(text_.mid(runStart, i - runStart), formats_[runStart]);
    runStart = i;
  }

  // Paragraphs take the style of their first character.
  QTextDocument* document = cursor.document();
  for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= cursor.position();
       block = block.next()) {
    const qsizetype first = block.position() - start;
    if (first < 0 || first >= text_.size()) continue;
    QTextCursor styling(block);
    const std::optional<ParagraphStyle> paragraph = paragraphs_[first];
    styling.setBlockFormat(paragraph ? paragraph->blockFormat() : QTextBlockFormat());
  }
}

QString StyledText::toHtml() const {
  QTextDocument document;
  QTextCursor cursor(&document);
  insertInto(cursor);
  return document.toHtml();
}

}  // namespace orvanta
