/*
 * Tests ThemeManager against a temporary home and a faked system appearance: reading the stored
 * choice at start, storing and announcing choices, refusing choices the settings cannot keep,
 * following the system only under auto, and the themed colours of the shared manager. Each fixture
 * test gets a TempHome for its settings writes and a SystemAppearanceScope that puts the
 * application palette back afterwards. Notice counters are made after the steps whose notices must
 * not be counted.
 */
#include "ui/theme_manager.hpp"

#include "platform/settings_store.hpp"
#include "testing/event_loop.hpp"
#include "testing/notification_counter.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>

#include <optional>

namespace orvanta {
namespace {

// Sets the desktop's appearance (through the application palette, as the
// system appearance seam reads it) and puts the original palette back.
class SystemAppearanceScope {
public:
  SystemAppearanceScope() : original_(QApplication::palette()) {}
  ~SystemAppearanceScope() {
    QApplication::setPalette(original_);
    // Draining delivers the palette change events, and with them any appearance change, before the
    // next test starts.
    testing::drainEvents();
  }
  void set(bool dark) {
    QPalette palette = original_;
    // A dark or light window colour in the application palette is what makes the system appearance
    // read as dark or light.
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    QApplication::setPalette(palette);
    // Drained so managers following the system have already reacted when the test checks them.
    testing::drainEvents();
  }

private:
  QPalette original_;
};

class ThemeManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The shared manager must not add notices of its own to the counts.
    ThemeManager::shared().setUserTheme(AppTheme::dark);
  }

  testing::TempHome home;
  SystemAppearanceScope system;
};

TEST(AppThemeTest, RawValuesAreTheCaseNamesExactly) {
  EXPECT_EQ(rawValue(AppTheme::dark), "dark");
  EXPECT_EQ(rawValue(AppTheme::light), "light");
  EXPECT_EQ(rawValue(AppTheme::automatic), "auto");
  EXPECT_EQ(appThemeFromRawValue(QStringLiteral("auto")), AppTheme::automatic);
  // Other casings, the empty text, other words and a leading space all give none.
  for (const char* other : {"Auto", "LIGHT", "", "system", " dark"}) {
    EXPECT_EQ(appThemeFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
  }
}

struct StartCase {
  std::optional<QString> stored;
  bool systemDark;
  AppTheme userTheme;
  AppTheme effectiveTheme;
};

TEST_F(ThemeManagerTest, StartsFromTheStoredChoiceAndWritesNothing) {
  // Each case: the stored text (or none), whether the system is dark, and the expected choice and
  // theme in force; unparseable texts give dark even on a light system.
  const StartCase cases[] = {
      {std::nullopt, false, AppTheme::dark, AppTheme::dark},
      {QStringLiteral("dark"), false, AppTheme::dark, AppTheme::dark},
      {QStringLiteral("light"), true, AppTheme::light, AppTheme::light},
      {QStringLiteral("auto"), false, AppTheme::automatic, AppTheme::light},
      {QStringLiteral("auto"), true, AppTheme::automatic, AppTheme::dark},
      {QStringLiteral("Light"), false, AppTheme::dark, AppTheme::dark},
      {QStringLiteral("AUTO"), false, AppTheme::dark, AppTheme::dark},
      {QStringLiteral(""), false, AppTheme::dark, AppTheme::dark},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.stored.value_or(QStringLiteral("(missing)")).toStdString());
    if (c.stored) {
      SettingsStore::setString(ThemeManager::userThemeKey, *c.stored);
    } else {
      SettingsStore::remove(ThemeManager::userThemeKey);
    }
    system.set(c.systemDark);
    // Made after the appearance is set, so only notices from building the manager would be
    // counted.
    testing::NotificationCounter notices{notifications::themeDidChange};
    const ThemeManager manager;
    EXPECT_EQ(manager.userTheme(), c.userTheme);
    EXPECT_EQ(manager.effectiveTheme(), c.effectiveTheme);
    // The constructor writes nothing: a missing key stays missing, an unparseable text stays as it
    // is.
    EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), c.stored) << "left as it was";
    EXPECT_EQ(notices.count(), 0);
  }
}

TEST_F(ThemeManagerTest, ChoosingAnotherThemeStoresItAndAnnouncesTheChangeOnce) {
  ThemeManager manager;
  // Made after the manager, so its construction is not counted.
  testing::NotificationCounter notices{notifications::themeDidChange};
  AppTheme seenByObserver = AppTheme::dark;
  QObject observer;
  NotificationCenter::defaultCenter().addObserver(&observer, notifications::themeDidChange,
                                                  [&](const Notification&) { seenByObserver = manager.effectiveTheme(); });
  manager.setUserTheme(AppTheme::light);
  EXPECT_EQ(notices.count(), 1);
  // The observer runs inside setUserTheme, after the new theme is in force.
  EXPECT_EQ(seenByObserver, AppTheme::light) << "observers run after the change, inside the setter";
  EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), QStringLiteral("light"));
  // A fresh instance reads the choice back from the settings.
  EXPECT_EQ(ThemeManager().userTheme(), AppTheme::light) << "a new start reads it back";
}

// A choice the settings cannot keep is not applied either: the next launch
// would not show it.
TEST_F(ThemeManagerTest, AChoiceThatCannotBeStoredChangesNothing) {
  ThemeManager manager;
  ASSERT_TRUE(manager.setUserTheme(AppTheme::dark));
  QFile::remove(home.file(".config/Orvanta/Orvanta.conf"));
  // The settings file is replaced by a folder at its path, so the settings cannot be written to
  // disk.
  ASSERT_TRUE(QDir().mkpath(home.file(".config/Orvanta/Orvanta.conf")));
  const std::optional<QString> stored = SettingsStore::string(ThemeManager::userThemeKey);
  testing::NotificationCounter notices{notifications::themeDidChange};
  EXPECT_FALSE(manager.setUserTheme(AppTheme::light));
  EXPECT_EQ(manager.userTheme(), AppTheme::dark);
  EXPECT_EQ(manager.effectiveTheme(), AppTheme::dark);
  EXPECT_EQ(notices.count(), 0);
  // The failed choice was restored in the store, so a later flush cannot write it.
  EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), stored) << "nothing unstored left to be written later";
}

TEST_F(ThemeManagerTest, ChoosingTheThemeInForceWritesAgainButAnnouncesNothing) {
  ThemeManager manager;
  manager.setUserTheme(AppTheme::light);
  // Removed so that the next choice, though unchanged, must write the key again.
  SettingsStore::remove(ThemeManager::userThemeKey);
  testing::NotificationCounter notices{notifications::themeDidChange};
  manager.setUserTheme(AppTheme::light);
  EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), QStringLiteral("light"));
  EXPECT_EQ(notices.count(), 0);

  // Light chosen while auto resolved to light: stored, not announced.
  manager.setUserTheme(AppTheme::automatic);
  EXPECT_EQ(manager.effectiveTheme(), AppTheme::light);
  manager.setUserTheme(AppTheme::light);
  EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), QStringLiteral("light"));
  EXPECT_EQ(notices.count(), 0);
}

TEST_F(ThemeManagerTest, AutoFollowsTheSystemAppearanceAndAnnouncesOnlyRealChanges) {
  // Dark before the manager is built, so switching to auto keeps the theme dark and posts nothing.
  system.set(true);
  ThemeManager manager;
  testing::NotificationCounter notices{notifications::themeDidChange};
  manager.setUserTheme(AppTheme::automatic);
  EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), QStringLiteral("auto"));
  EXPECT_EQ(manager.effectiveTheme(), AppTheme::dark);
  EXPECT_EQ(notices.count(), 0) << "dark stays dark";

  system.set(false);
  EXPECT_EQ(manager.effectiveTheme(), AppTheme::light);
  EXPECT_EQ(notices.count(), 1);

  // Setting the palette again without a change of appearance posts nothing.
  system.set(false);  // a palette change that keeps the appearance
  EXPECT_EQ(notices.count(), 1);

  system.set(true);
  EXPECT_EQ(manager.effectiveTheme(), AppTheme::dark);
  EXPECT_EQ(notices.count(), 2);
}

TEST_F(ThemeManagerTest, AFixedChoiceIgnoresTheSystemAppearance) {
  for (const AppTheme fixed : {AppTheme::dark, AppTheme::light}) {
    SCOPED_TRACE(rawValue(fixed).toStdString());
    ThemeManager manager;
    manager.setUserTheme(fixed);
    testing::NotificationCounter notices{notifications::themeDidChange};
    // Three flips of the appearance, none of which may change a fixed choice or post a notice.
    system.set(true);
    system.set(false);
    system.set(true);
    EXPECT_EQ(manager.effectiveTheme(), fixed);
    EXPECT_EQ(notices.count(), 0);
  }
}

TEST_F(ThemeManagerTest, ThemedColoursComeFromTheSharedManagersThemeInForce) {
  // SetUp left the shared manager on dark, so the dark hex is chosen.
  EXPECT_EQ(themedColor(u"#FF8A6B", u"#F5451E"), colorFromHex(u"#FF8A6B"));
  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(themedColor(u"#FF8A6B", u"#F5451E"), colorFromHex(u"#F5451E"));
  // The tolerance allows for alpha being rounded to an integer channel.
  EXPECT_NEAR(themedColor(u"#FF8A6B", u"#F5451E", 0.5).alphaF(), 0.5, 0.002);
  ThemeManager::shared().setUserTheme(AppTheme::dark);
}

}  // namespace
}  // namespace orvanta
