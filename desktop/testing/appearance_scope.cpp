/*
 * Makes test names from a theme and language pair, and sets the shared theme and language managers
 * for a scope, restoring the previous choices when it ends.
 */
#include "testing/appearance_scope.hpp"

namespace orvanta::testing {

std::string appearanceName(const Appearance& appearance) {
  return (rawValue(appearance.first) + QLatin1Char('_') + LanguageManager::rawValue(appearance.second)).toStdString();
}

// The previous theme and language are read in the initializers, before the body changes them, so
// the destructor can put them back; nested scopes unwind in reverse order.
AppearanceScope::AppearanceScope(AppTheme theme, LanguageManager::Language language)
    : previousTheme_(ThemeManager::shared().userTheme()),
      previousLanguage_(LanguageManager::shared().currentLanguage()) {
  ThemeManager::shared().setUserTheme(theme);
  LanguageManager::shared().setCurrentLanguage(language);
}

AppearanceScope::~AppearanceScope() {
  ThemeManager::shared().setUserTheme(previousTheme_);
  LanguageManager::shared().setCurrentLanguage(previousLanguage_);
}

}  // namespace orvanta::testing
