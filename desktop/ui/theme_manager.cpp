/*
 * Implements the theme choice: the raw-value helpers convert between AppTheme and its stored text,
 * and ThemeManager reads the stored choice when built, resolves automatic against the system
 * appearance and posts the change notice only from setEffectiveTheme, which ignores unchanged
 * values. setUserTheme writes and flushes the settings before touching its state, and the system
 * appearance signal re-resolves only while the choice is automatic.
 */
#include "ui/theme_manager.hpp"

#include "platform/platform_services.hpp"
#include "platform/settings_store.hpp"
#include "ui/color_hex.hpp"

#include <memory>

namespace orvanta {

QString rawValue(AppTheme theme) {
  switch (theme) {
    case AppTheme::dark: return QStringLiteral("dark");
    case AppTheme::light: return QStringLiteral("light");
    case AppTheme::automatic: return QStringLiteral("auto");
  }
  // Reached only for a value outside the three cases, each of which returns above.
  return QStringLiteral("dark");
}

std::optional<AppTheme> appThemeFromRawValue(const QString& text) {
  // Parsing goes through rawValue, so the accepted texts are exactly the written ones, compared
  // case-sensitively.
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light, AppTheme::automatic}) {
    if (text == rawValue(theme)) return theme;
  }
  return std::nullopt;
}

ThemeManager& ThemeManager::shared() {
  // Never destroyed: views may read it while the process is ending.
  static auto* instance = std::make_unique<ThemeManager>().release();
  return *instance;
}

ThemeManager::ThemeManager() {
  const std::optional<QString> stored = SettingsStore::string(userThemeKey);
  // A missing key or unparseable text, such as "Light", gives dark.
  userTheme_ = stored ? appThemeFromRawValue(*stored).value_or(AppTheme::dark) : AppTheme::dark;
  effectiveTheme_ = resolve(userTheme_);
  connect(&PlatformServices::systemAppearance(), &SystemAppearance::changed, this,
          &ThemeManager::systemAppearanceDidChange);
}

bool ThemeManager::setUserTheme(AppTheme theme) {
  // A choice that cannot be kept is not applied either: what shows is what
  // the next launch shows.
  const QVariant stored = SettingsStore::value(userThemeKey);
  SettingsStore::setString(userThemeKey, rawValue(theme));
  if (!SettingsStore::synchronize()) {
    SettingsStore::restore(userThemeKey, stored);
    return false;
  }
  userTheme_ = theme;
  // userTheme_ is set before the notice is posted, so observers running inside the post already
  // read the new choice and theme.
  setEffectiveTheme(resolve(theme));
  return true;
}

bool ThemeManager::systemIsDarkMode() { return PlatformServices::systemAppearance().isDark(); }

AppTheme ThemeManager::resolve(AppTheme theme) {
  if (theme != AppTheme::automatic) return theme;
  return systemIsDarkMode() ? AppTheme::dark : AppTheme::light;
}

void ThemeManager::setEffectiveTheme(AppTheme theme) {
  // No notice when nothing changes: for example, automatic resolved to light and then light
  // chosen.
  if (theme == effectiveTheme_) return;
  effectiveTheme_ = theme;
  NotificationCenter::defaultCenter().post(themeDidChangeNotification);
}

void ThemeManager::systemAppearanceDidChange() {
  // A fixed dark or light choice ignores appearance changes.
  if (userTheme_ != AppTheme::automatic) return;
  setEffectiveTheme(resolve(AppTheme::automatic));
}

bool isDarkTheme() { return ThemeManager::shared().isDark(); }

QColor themedColor(QStringView darkHex, QStringView lightHex, qreal alpha) {
  return colorFromHex(isDarkTheme() ? darkHex : lightHex, alpha);
}

}  // namespace orvanta
