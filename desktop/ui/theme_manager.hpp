#pragma once
// The dark and light looks. ThemeManager holds the user's choice (dark,
// light, or following the system), keeps it in the settings under
// "appTheme", resolves it to the theme in force and announces every change
// of the theme in force with "ThemeDidChange". It never changes the look of
// the application itself: each view reads effectiveTheme() and picks its
// colours from dark/light pairs, when it builds and on "ThemeDidChange".
// Main thread only.

#include "platform/notification_center.hpp"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvanta {

// "auto" is a C++ keyword: the case that follows the system is `automatic`,
// its stored text is "auto".
enum class AppTheme { dark, light, automatic };

// "dark", "light" or "auto".
QString rawValue(AppTheme theme);
// Exactly "dark", "light" or "auto" (case-sensitive); anything else is none.
std::optional<AppTheme> appThemeFromRawValue(const QString& text);

class ThemeManager : public QObject {
  Q_OBJECT
public:
  static inline const QString& themeDidChangeNotification = notifications::themeDidChange;
  // The settings key of the user's choice.
  static inline const QString userThemeKey = QStringLiteral("appTheme");

  // The one instance of the process, made on first use.
  static ThemeManager& shared();

  // Reads the stored choice ("light" and "auto" as such, anything else
  // dark), resolves it and starts following the system appearance. Writes
  // and announces nothing. Tests make their own instances; the program uses
  // shared().
  ThemeManager();

  AppTheme userTheme() const { return userTheme_; }
  // Stores the choice (and writes the settings to disk at once), also when it
  // is the one in force, then resolves it; "ThemeDidChange" is posted only
  // when the theme in force changes. False, with nothing changed (the stored
  // choice put back), when the settings could not be written.
  bool setUserTheme(AppTheme theme);

  // dark or light, never automatic.
  AppTheme effectiveTheme() const { return effectiveTheme_; }
  bool isDark() const { return effectiveTheme_ == AppTheme::dark; }

private:
  static bool systemIsDarkMode();
  static AppTheme resolve(AppTheme theme);
  void setEffectiveTheme(AppTheme theme);
  void systemAppearanceDidChange();

  AppTheme userTheme_ = AppTheme::dark;
  AppTheme effectiveTheme_ = AppTheme::dark;
};

// Whether the theme in force of the shared theme manager is the dark one.
bool isDarkTheme();

// The colour of a dark/light pair of hex texts for the theme in force of
// the shared theme manager, with an alpha where given.
QColor themedColor(QStringView darkHex, QStringView lightHex, qreal alpha = 1.0);

}  // namespace orvanta
