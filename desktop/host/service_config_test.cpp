/*
 * Tests BridgeConfig's loading, saving, strict JSON reading and equality. The fixture holds a
 * testing::TempHome, and the first test relies on the settings being empty under it and on load
 * writing nothing. The legacy-key cases each open their own TempHome so keys set for one case are
 * not expected to reach the next. The save tests check the stored text's shape as well as the
 * round trip, and one test puts a folder where the settings file belongs to make the flush fail.
 */
#include "host/service_config.hpp"

#include "platform/settings_store.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace orvanta {
namespace {

ServiceConfig oneLocal(qint64 port) { return ServiceConfig{{ListenAddress{"127.0.0.1", port, true}}}; }

class BridgeConfigTest : public ::testing::Test {
protected:
  testing::TempHome home;
};

TEST_F(BridgeConfigTest, EmptySettingsGiveTheDefaults) {
  const BridgeConfig config = BridgeConfig::load();
  EXPECT_EQ(config.wrenfoldWS, oneLocal(10086));
  EXPECT_EQ(config.cobaltfinWS, oneLocal(10087));
  EXPECT_EQ(config.restAPI, oneLocal(10088));
  EXPECT_EQ(config, BridgeConfig::defaults());
  // load must return the defaults without storing them.
  EXPECT_FALSE(SettingsStore::value("bridgeConfig").isValid()) << "loading never writes";
}

TEST_F(BridgeConfigTest, LegacyPortKeysFillInWhereTheyAreOneOrMore) {
  struct Case {
    const char* name;
    // A key left at 0 is not set at all, which load treats like a value below 1.
    qint64 wrenfold, cobaltfin, restApi;  // 0: key absent
    BridgeConfig expected;
  };
  // Each key is judged on its own: -5 and an absent key both take their defaults next to 20000,
  // and only all three below 1 gives the defaults as a whole.
  const Case cases[] = {
      {"only restApiPort", 0, 0, 9000, {oneLocal(10086), oneLocal(10087), oneLocal(9000)}},
      {"negative and set", -5, 20000, 0, {oneLocal(10086), oneLocal(20000), oneLocal(10088)}},
      {"all three", 1, 2, 3, {oneLocal(1), oneLocal(2), oneLocal(3)}},
      {"all below one", -1, 0, -7, BridgeConfig::defaults()},
  };
  for (const Case& c : cases) {
    // A separate TempHome per case, so the keys set below belong to this case only.
    testing::TempHome caseHome;
    if (c.wrenfold != 0) SettingsStore::setInteger("wrenfoldPort", c.wrenfold);
    if (c.cobaltfin != 0) SettingsStore::setInteger("cobaltfinPort", c.cobaltfin);
    if (c.restApi != 0) SettingsStore::setInteger("restApiPort", c.restApi);
    EXPECT_EQ(BridgeConfig::load(), c.expected) << c.name;
  }
}

TEST_F(BridgeConfigTest, UnreadableStoredValueIsIgnoredAsAWholeAndKept) {
  // Each value fails for one reason: a missing service, a string port, a fractional port, a null
  // ip, a missing "enabled", null or wrong-typed "addresses", a top-level array, and text that is
  // not JSON.
  const QByteArray unreadable[] = {
      R"({"wrenfoldWS":{"addresses":[]},"restAPI":{"addresses":[]}})",  // cobaltfinWS missing
      R"({"wrenfoldWS":{"addresses":[]},"cobaltfinWS":{"addresses":[{"ip":"127.0.0.1","port":"1","enabled":true}]},"restAPI":{"addresses":[]}})",
      R"({"wrenfoldWS":{"addresses":[]},"cobaltfinWS":{"addresses":[{"ip":"127.0.0.1","port":1.5,"enabled":true}]},"restAPI":{"addresses":[]}})",
      R"({"wrenfoldWS":{"addresses":[]},"cobaltfinWS":{"addresses":[{"ip":null,"port":1,"enabled":true}]},"restAPI":{"addresses":[]}})",
      R"({"wrenfoldWS":{"addresses":[]},"cobaltfinWS":{"addresses":[{"ip":"127.0.0.1","port":1}]},"restAPI":{"addresses":[]}})",
      R"({"wrenfoldWS":{"addresses":null},"cobaltfinWS":{"addresses":[]},"restAPI":{"addresses":[]}})",
      R"({"wrenfoldWS":[],"cobaltfinWS":{"addresses":[]},"restAPI":{"addresses":[]}})",
      R"([1,2,3])",
      "not json",
  };
  // With restApiPort set, falling back to the legacy keys shows as 9000 rather than the defaults.
  SettingsStore::setInteger("restApiPort", 9000);
  for (const QByteArray& stored : unreadable) {
    SettingsStore::setData("bridgeConfig", stored);
    EXPECT_EQ(BridgeConfig::load(), (BridgeConfig{oneLocal(10086), oneLocal(10087), oneLocal(9000)})) << stored.data();
    // An unreadable stored value is neither removed nor replaced by load.
    EXPECT_EQ(SettingsStore::data("bridgeConfig"), stored) << "the stored value stays";
  }
  // A text stored under the key, rather than bytes, must also fall back to the legacy keys.
  SettingsStore::setString("bridgeConfig", "a text, not data");
  EXPECT_EQ(BridgeConfig::load().restAPI, oneLocal(9000));
}

TEST_F(BridgeConfigTest, ReadingIgnoresUnknownKeysAndKeepsEmptyLists) {
  // Unknown keys at every level are ignored, and empty address lists are kept as empty lists.
  const auto config = BridgeConfig::fromJson(
      R"({"wrenfoldWS":{"addresses":[{"ip":"10.0.0.2","port":1,"enabled":false,"note":"x"}],"extra":1},)"
      R"("cobaltfinWS":{"addresses":[]},"restAPI":{"addresses":[]},"version":2})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->wrenfoldWS, (ServiceConfig{{ListenAddress{"10.0.0.2", 1, false}}}));
  EXPECT_TRUE(config->cobaltfinWS.addresses.isEmpty());
  EXPECT_TRUE(config->restAPI.addresses.isEmpty());
}

TEST_F(BridgeConfigTest, SaveThenLoadGivesAnEqualConfiguration) {
  BridgeConfig config;
  // A repeated address and a disabled one must both survive, in order.
  config.wrenfoldWS.addresses = {{"127.0.0.1", 10086, true}, {"192.168.1.20", 10086, false},
                                 {"127.0.0.1", 10086, true}};
  config.cobaltfinWS.addresses = {};
  // A port above 32 bits checks that integers are stored and read back without loss.
  config.restAPI.addresses = {{"0.0.0.0", 4294967296LL, true}};
  config.save();

  EXPECT_EQ(BridgeConfig::load(), config);
  const QByteArray stored = SettingsStore::data("bridgeConfig").value_or(QByteArray());
  // Compact JSON holds no spaces or line breaks, since no ip text here contains a space.
  EXPECT_FALSE(stored.contains(' ') || stored.contains('\n')) << "compact JSON: " << stored.data();
  EXPECT_TRUE(stored.contains("4294967296")) << "large ports are written as integers";
}

TEST_F(BridgeConfigTest, SaveReportsWhetherTheSettingsReachedTheDisk) {
  EXPECT_TRUE(BridgeConfig::defaults().save());

  // A folder where the settings file belongs: the write fails.
  const QString settingsFile = home.file(".config/Orvanta/Orvanta.conf");
  ASSERT_TRUE(QFile::remove(settingsFile));
  // A folder at the settings file's path makes the flush fail, so save must return false.
  ASSERT_TRUE(QDir().mkpath(settingsFile));
  EXPECT_FALSE(BridgeConfig::defaults().save());

  // With the folder gone, save succeeds again, so a failed save leaves nothing that blocks the
  // next one.
  ASSERT_TRUE(QDir(settingsFile).removeRecursively());
  EXPECT_TRUE(BridgeConfig::defaults().save());
}

TEST_F(BridgeConfigTest, EqualityComparesEveryFieldAndTheOrder) {
  const ListenAddress a{"127.0.0.1", 1, true};
  const ListenAddress b{"10.0.0.1", 2, true};
  EXPECT_EQ((ServiceConfig{{a, b}}), (ServiceConfig{{a, b}}));
  EXPECT_NE((ServiceConfig{{a, b}}), (ServiceConfig{{b, a}}));
  // A repeated entry is a different list, since equality compares the lists element by element.
  EXPECT_NE((ServiceConfig{{a}}), (ServiceConfig{{a, a}}));
  EXPECT_NE(a, (ListenAddress{"127.0.0.1", 1, false}));
  EXPECT_NE(a, (ListenAddress{"127.0.0.1", 2, true}));
  EXPECT_NE(a, (ListenAddress{"127.0.0.01", 1, true}));
  BridgeConfig changed = BridgeConfig::defaults();
  changed.restAPI.addresses[0].enabled = false;
  // Changing one field deep inside one service makes the whole configuration unequal.
  EXPECT_NE(changed, BridgeConfig::defaults());
}

}  // namespace
}  // namespace orvanta
