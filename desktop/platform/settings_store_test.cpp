#include "platform/settings_store.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QFile>

namespace orvanta {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
  testing::TempHome home;
};

TEST_F(SettingsStoreTest, DataAndTextAreToldApart) {
  SettingsStore::setData("blob", QByteArray("{\"a\":1}"));
  SettingsStore::setString("word", "dark");

  EXPECT_EQ(SettingsStore::data("blob"), QByteArray("{\"a\":1}"));
  EXPECT_EQ(SettingsStore::string("blob"), std::nullopt);
  EXPECT_EQ(SettingsStore::string("word"), QString("dark"));
  EXPECT_EQ(SettingsStore::data("word"), std::nullopt);
  EXPECT_EQ(SettingsStore::data("missing"), std::nullopt);
}

TEST_F(SettingsStoreTest, IntegersReadZeroWhenMissingOrNotANumber) {
  SettingsStore::setInteger("port", 9000);
  SettingsStore::setString("word", "dark");
  EXPECT_EQ(SettingsStore::integer("port"), 9000);
  EXPECT_EQ(SettingsStore::integer("missing"), 0);
  EXPECT_EQ(SettingsStore::integer("word"), 0);
}

TEST_F(SettingsStoreTest, ValuesLiveInTheHomesSettingsFileAndSurviveRemoval) {
  SettingsStore::setData("blob", QByteArray("bytes"));
  SettingsStore::synchronize();
  EXPECT_TRUE(QFile::exists(home.configHome() + "/Orvanta/Orvanta.conf"));

  SettingsStore::remove("blob");
  EXPECT_FALSE(SettingsStore::value("blob").isValid());
}

TEST_F(SettingsStoreTest, EachHomeStartsEmpty) {
  SettingsStore::setString("word", "dark");
  {
    testing::TempHome inner;
    EXPECT_EQ(SettingsStore::string("word"), std::nullopt);
  }
  EXPECT_EQ(SettingsStore::string("word"), QString("dark"));
}

}  // namespace
}  // namespace orvanta
