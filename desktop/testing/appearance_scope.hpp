#pragma once
// Puts the process-wide theme and language managers in a given state for a
// test (or part of one) and back as they were afterwards. The choices are
// made as the settings page makes them, so views hear "ThemeDidChange" and
// "LanguageDidChange" as usual.

#include "ui/language_manager.hpp"
#include "ui/theme_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orvanta::testing {

// One theme and one language, as the screenshot tests take them.
using Appearance = std::pair<AppTheme, LanguageManager::Language>;

// Dark and light, each in English and Chinese.
inline auto everyAppearance() {
  return ::testing::Values(Appearance{AppTheme::dark, LanguageManager::Language::english},
                           Appearance{AppTheme::dark, LanguageManager::Language::chinese},
                           Appearance{AppTheme::light, LanguageManager::Language::english},
                           Appearance{AppTheme::light, LanguageManager::Language::chinese});
}

// "dark_en", "light_zh", ...: the name of an appearance in test and file names.
std::string appearanceName(const Appearance& appearance);

// Names the instances of a test suite instantiated with everyAppearance().
inline std::string appearanceTestName(const ::testing::TestParamInfo<Appearance>& info) {
  return appearanceName(info.param);
}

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
