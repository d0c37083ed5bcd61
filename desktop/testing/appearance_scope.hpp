#pragma once
// Puts the process-wide theme and language managers in a given state for a
// test (or part of one) and back as they were afterwards. The choices are
// made as the settings page makes them, so views hear "ThemeDidChange" and
// "LanguageDidChange" as usual.

#include "ui/language_manager.hpp"
#include "ui/theme_manager.hpp"

namespace orvanta::testing {

class AppearanceScope {
public:
  AppearanceScope(AppTheme theme, LanguageManager::Language language);
  ~AppearanceScope();
  AppearanceScope(const AppearanceScope&) = delete;
  AppearanceScope& operator=(const AppearanceScope&) = delete;

private:
  AppTheme previousTheme_;
  LanguageManager::Language previousLanguage_;
};

}  // namespace orvanta::testing
