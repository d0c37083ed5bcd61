/*
 * Tests LanguageManager against settings kept under a temporary home. The tests cover the raw
 * values and locale codes, the start-up choice from stored and system codes, setCurrentLanguage's
 * storing, announcing and failure path, and text lookup. Each fixture test starts with the
 * language key removed. Each test counts languageDidChange notifications to check what is
 * announced and when.
 */
#include "ui/language_manager.hpp"

#include "platform/settings_store.hpp"
#include "testing/notification_counter.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

class LanguageManagerTest : public ::testing::Test {
protected:
  // Clearing the key keeps a choice stored by one test from deciding the next one.
  void SetUp() override { SettingsStore::remove(LanguageManager::languageKey); }
  // Settings are written under this temporary home; the failure test relies on its file path.
  testing::TempHome home;
};

TEST(LanguageTest, RawValuesAreExactlyEnAndZh) {
  EXPECT_EQ(LanguageManager::rawValue(Language::english), "en");
  EXPECT_EQ(LanguageManager::rawValue(Language::chinese), "zh");
  EXPECT_EQ(LanguageManager::languageFromRawValue(QStringLiteral("zh")), Language::chinese);
  // Other cases, region suffixes, the empty string and other languages are all rejected.
  for (const char* other : {"ZH", "En", "zh-Hans", "", "fr"}) {
    EXPECT_EQ(LanguageManager::languageFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
  }
}

TEST(LanguageTest, LanguageCodeOfTheSystemLocale) {
  EXPECT_EQ(LanguageManager::languageCode(QLocale(QLocale::Chinese, QLocale::Taiwan)), "zh");
  EXPECT_EQ(LanguageManager::languageCode(QLocale(QLocale::English, QLocale::UnitedKingdom)), "en");
  EXPECT_EQ(LanguageManager::languageCode(QLocale::c()), "") << "the C locale names no language";
}

struct StartCase {
  std::optional<QString> stored;
  const char* systemCode;
  Language expected;
};

TEST_F(LanguageManagerTest, StartsFromTheStoredChoiceElseTheSystemLanguage) {
  // Each case gives the stored value (nullopt for none), the system code and the expected start. A
  // valid stored value wins over the system; anything else falls back to the system code's first
  // two letters.
  const StartCase cases[] = {
      {QStringLiteral("en"), "zh", Language::english},
      {QStringLiteral("zh"), "en", Language::chinese},
      {std::nullopt, "zh", Language::chinese},
      {std::nullopt, "en", Language::english},
      {std::nullopt, "", Language::english},
      {std::nullopt, "fr", Language::english},
      {std::nullopt, "zha", Language::chinese},  // only the first two letters count
      {QStringLiteral("EN"), "zh", Language::chinese},
      {QStringLiteral("ZH"), "en", Language::english},
      {QStringLiteral("fr"), "zh", Language::chinese},
      {QStringLiteral(""), "de", Language::english},
  };
  for (const StartCase& c : cases) {
    // Names the failing case in the output, for example "EN on zh".
    SCOPED_TRACE(c.stored.value_or(QStringLiteral("(missing)")).toStdString() + " on " + c.systemCode);
    if (c.stored) {
      SettingsStore::setString(LanguageManager::languageKey, *c.stored);
    } else {
      SettingsStore::remove(LanguageManager::languageKey);
    }
    testing::NotificationCounter notices{notifications::languageDidChange};
    // Built after the counter, so a post during construction would be counted.
    const LanguageManager manager{QString::fromLatin1(c.systemCode)};
    EXPECT_EQ(manager.currentLanguage(), c.expected);
    // The constructor neither rewrites nor normalises the stored value, even an invalid one.
    EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), c.stored) << "left as it was";
    EXPECT_EQ(notices.count(), 0);
  }
}

TEST_F(LanguageManagerTest, ChoosingTheLanguageInForceWritesAndPostsNothing) {
  // An English system code with nothing stored starts in English, so choosing English is a no-op.
  LanguageManager manager{QStringLiteral("en")};
  testing::NotificationCounter notices{notifications::languageDidChange};
  manager.setCurrentLanguage(Language::english);
  // Still absent: the no-op choice did not store "en".
  EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), std::nullopt);
  EXPECT_EQ(notices.count(), 0);
}

TEST_F(LanguageManagerTest, ChoosingTheOtherLanguageStoresItAndAnnouncesItOnce) {
  LanguageManager manager{QStringLiteral("en")};
  testing::NotificationCounter notices{notifications::languageDidChange};
  QString seenByObserver;
  QObject observer;
  // The observer reads a text during the post, to show that the language has already switched by
  // then.
  NotificationCenter::defaultCenter().addObserver(&observer, notifications::languageDidChange, [&](const Notification&) {
    seenByObserver = manager.localized(QStringLiteral("app.quit"));
  });
  manager.setCurrentLanguage(Language::chinese);
  EXPECT_EQ(notices.count(), 1);
  EXPECT_EQ(seenByObserver, QStringLiteral("退出")) << "observers run after the change, inside the setter";
  EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), QStringLiteral("zh"));
  // A fresh instance with an English system code still starts in Chinese, from the stored value.
  EXPECT_EQ(LanguageManager(QStringLiteral("en")).currentLanguage(), Language::chinese) << "a new start reads it back";

  manager.setCurrentLanguage(Language::english);
  EXPECT_EQ(notices.count(), 2);
  EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), QStringLiteral("en"));
}

// A choice the settings cannot keep is not applied either: the next launch
// would not show it.
TEST_F(LanguageManagerTest, AChoiceThatCannotBeStoredChangesNothing) {
  LanguageManager manager{QStringLiteral("en")};
  // Replacing the settings file with a directory at the same path keeps the settings from being
  // written.
  QFile::remove(home.file(".config/Orvanta/Orvanta.conf"));
  ASSERT_TRUE(QDir().mkpath(home.file(".config/Orvanta/Orvanta.conf")));
  testing::NotificationCounter notices{notifications::languageDidChange};
  EXPECT_FALSE(manager.setCurrentLanguage(Language::chinese));
  // The language, the texts and the notices all stay as they were before the failed choice.
  EXPECT_EQ(manager.currentLanguage(), Language::english);
  EXPECT_EQ(manager.localized(QStringLiteral("app.quit")), QStringLiteral("Quit"));
  EXPECT_EQ(notices.count(), 0);
  EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), std::nullopt)
      << "nothing unstored left to be written later";
}

TEST_F(LanguageManagerTest, LocalizedLooksTextsUpInTheLanguageInForce) {
  LanguageManager manager{QStringLiteral("en")};
  // Texts keep their "%@" placeholders unfilled.
  EXPECT_EQ(manager.localized(QStringLiteral("settings.version_format")), QStringLiteral("Version %@(%@)"));
  EXPECT_EQ(manager.localized(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
  // An empty key comes back empty.
  EXPECT_EQ(manager.localized(QString()), QString());
  manager.setCurrentLanguage(Language::chinese);
  // The Chinese row holds its own format, also returned unfilled.
  EXPECT_EQ(manager.localized(QStringLiteral("settings.version_format")), QStringLiteral("版本号v.%@(%@)"));
  EXPECT_EQ(manager.localized(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
  EXPECT_EQ(manager.localized(QStringLiteral("Settings.Title")), QStringLiteral("Settings.Title")) << "keys are exact";
}

}  // namespace
}  // namespace orvanta
