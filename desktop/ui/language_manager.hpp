#pragma once
// The language of the interface. LanguageManager holds the user's choice for
// the whole process, keeps it in the settings under "AppLanguage", looks
// texts up in the translation table and announces every change with
// "LanguageDidChange". Main thread only.

#include "platform/notification_center.hpp"

#include <QLocale>
#include <QString>

#include <optional>

namespace orvanta {

class LanguageManager {
public:
  enum class Language { english, chinese };

  static inline const QString& languageDidChangeNotification = notifications::languageDidChange;
  // The settings key of the user's choice.
  static inline const QString languageKey = QStringLiteral("AppLanguage");

  // "en" or "zh".
  static QString rawValue(Language language);
  // Exactly "en" or "zh" (case-sensitive); anything else is none.
  static std::optional<Language> languageFromRawValue(const QString& text);

  // The language code of a locale ("zh", "en"); empty when it names no
  // language (the C locale).
  static QString languageCode(const QLocale& locale);

  // The one instance of the process, made on first use.
  static LanguageManager& shared();

  // Takes the stored choice when it is "en" or "zh", else Chinese when the
  // system's language code begins with "zh", else English. Writes and
  // announces nothing. Tests make their own instances with the system
  // language code they need; the program uses shared().
  LanguageManager();
  explicit LanguageManager(const QString& systemLanguageCode);

  Language currentLanguage() const { return currentLanguage_; }
  // A change is stored under "AppLanguage", written to disk at once, and
  // announced with "LanguageDidChange" (observers run before this returns);
  // choosing the language in force writes and posts nothing. False, with
  // nothing changed (the stored choice put back), when the settings could
  // not be written.
  bool setCurrentLanguage(Language language);

  // The text of key in the current language; the key itself when the table
  // has no such key. Texts are returned as stored, "%@" marks unfilled.
  QString localized(const QString& key) const;

private:
  Language currentLanguage_ = Language::english;
};

// The text of key in the language in force of the shared language manager.
QString localized(const QString& key);

}  // namespace orvanta
