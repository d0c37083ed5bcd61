#pragma once
// Reads a JSON array of texts (the core's log lines) straight from its
// bytes, cutting each text as it goes: a long text never exists whole, so
// the memory a read takes follows the bound, not the answer's size.

#include <QByteArrayView>
#include <QStringList>

#include <optional>

namespace orvanta {

// The texts of json, a JSON array of strings, each cut as cutToBytes cuts
// at maxBytes (the mark names the UTF-8 length of the whole text; bytes that
// are not UTF-8 read as replacement characters). None when json is anything
// else.
std::optional<QStringList> readJsonTextList(QByteArrayView json, qsizetype maxBytes);

}  // namespace orvanta
