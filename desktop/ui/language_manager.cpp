/*
 * Keeps the interface language for the process. The constructor takes a valid stored choice, else
 * the system language code. setCurrentLanguage applies and announces a change only once the
 * settings reached disk. localized looks keys up in the translation table for the language in
 * force, and the free localized goes through the never-destroyed shared instance.
 */
#include "ui/language_manager.hpp"

#include "platform/settings_store.hpp"
#include "ui/localizations.hpp"

#include <memory>

namespace orvanta {

QString LanguageManager::rawValue(Language language) {
  return language == Language::chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

std::optional<LanguageManager::Language> LanguageManager::languageFromRawValue(const QString& text) {
  if (text == QLatin1String("en")) return Language::english;
  if (text == QLatin1String("zh")) return Language::chinese;
  return std::nullopt;
}

QString LanguageManager::languageCode(const QLocale& locale) {
  // C and AnyLanguage give an empty code, so the constructor falls through to English.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return {};
  return QLocale::languageToCode(locale.language());
}

LanguageManager& LanguageManager::shared() {
  // Never destroyed: texts may be looked up while the process is ending.
  static auto* instance = std::make_unique<LanguageManager>().release();
  return *instance;
}

LanguageManager::LanguageManager() : LanguageManager(languageCode(QLocale::system())) {}

LanguageManager::LanguageManager(const QString& systemLanguageCode) {
  const std::optional<QString> stored = SettingsStore::string(languageKey);
  // A stored value other than exactly "en" or "zh" counts as none, and the system code decides.
  if (const auto language = stored ? languageFromRawValue(*stored) : std::nullopt) {
    currentLanguage_ = *language;
  } else if (systemLanguageCode.left(2) == QLatin1String("zh")) {
    currentLanguage_ = Language::chinese;
  } else {
    currentLanguage_ = Language::english;
  }
}

bool LanguageManager::setCurrentLanguage(Language language) {
  if (language == currentLanguage_) return true;
  // A choice that cannot be kept is not applied either: what shows is what
  // the next launch shows.
  const QVariant stored = SettingsStore::value(languageKey);
  SettingsStore::setString(languageKey, rawValue(language));
  if (!SettingsStore::synchronize()) {
    // Puts the previous value back, so no unwritten choice stays in the store to be saved later.
    SettingsStore::restore(languageKey, stored);
    return false;
  }
  // Set before posting, so observers already read the new language during the post.
  currentLanguage_ = language;
  NotificationCenter::defaultCenter().post(languageDidChangeNotification);
  return true;
}

QString LanguageManager::localized(const QString& key) const {
  const auto& table = Localizations::translations();
  const auto row = table.constFind(key);
  // A missing key and a row without the current language both fall back to the key itself.
  if (row == table.constEnd()) return key;
  const auto text = row->constFind(rawValue(currentLanguage_));
  if (text == row->constEnd()) return key;
  return *text;
}

QString localized(const QString& key) { return LanguageManager::shared().localized(key); }

}  // namespace orvanta
