#include "testing/appearance_scope.hpp"

namespace orvanta::testing {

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
