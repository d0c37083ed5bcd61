#pragma once
// The translation table: every user-visible text of the front end by key,
// each in English ("en") and Chinese ("zh"). Keys are dotted paths whose
// first part names the screen area ("sidebar.wrenfold.title").

#include <QHash>
#include <QString>

namespace orvanta {

class Localizations {
public:
  // key -> (language "en" or "zh" -> text). Every row holds both languages.
  using Table = QHash<QString, QHash<QString, QString>>;

  // The table, built on first use (on the main thread) and never changed.
  static const Table& translations();
};

}  // namespace orvanta
