/*
 * Guards the translation table against drift. It checks the total and per-group key counts and
 * that each row holds exactly a non-empty "en" and "zh" text. It reads a list of exact texts back
 * through LanguageManager in each language, and checks where the Chinese texts use full-width or
 * ASCII punctuation. Adding, removing or rewording a row makes one of these checks fail, so the
 * expected values here must change together with the rows.
 */
#include "ui/localizations.hpp"

#include "testing/temp_home.hpp"
#include "ui/language_manager.hpp"

#include <gtest/gtest.h>

#include <QMap>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

TEST(LocalizationsTest, HoldsOneHundredFortyTwoKeysInTenGroups) {
  const Localizations::Table& table = Localizations::translations();
  // Counting the table's keys, not the array's rows, also catches a duplicate key, since QHash
  // keeps one entry per key.
  EXPECT_EQ(table.size(), 142);
  QMap<QString, int> groups;
  // section(u'.', 0, 0) takes the text before the first dot, so "sidebar.wrenfold.title" counts
  // towards "sidebar".
  for (auto row = table.constBegin(); row != table.constEnd(); ++row) ++groups[row.key().section(u'.', 0, 0)];
  // The group counts add up to the total above: 12 + 8 + 3 + 11 + 46 + 11 + 20 + 10 + 8 + 13 =
  // 142.
  const QMap<QString, int> expected{{"sidebar", 12}, {"app", 8},        {"detail", 3},     {"api", 11},
                                    {"settings", 46}, {"logs", 11},     {"instances", 20}, {"wrenfold", 10},
                                    {"cobaltfin", 8}, {"common", 13}};
  EXPECT_EQ(groups, expected);
}

TEST(LocalizationsTest, EveryRowHoldsBothLanguagesAndNothingElse) {
  const Localizations::Table& table = Localizations::translations();
  for (auto row = table.constBegin(); row != table.constEnd(); ++row) {
    SCOPED_TRACE(row.key().toStdString());
    // Exactly two language entries per row; a third code, or a missing one, changes this size.
    EXPECT_EQ(row->size(), 2);
    EXPECT_FALSE(row->value(QStringLiteral("en")).isEmpty());
    EXPECT_FALSE(row->value(QStringLiteral("zh")).isEmpty());
  }
}

// Same shape as the table's rows, so the expected texts are written out here on their own and not
// taken from the table under test.
struct TextCase {
  const char16_t* key;
  const char16_t* english;
  const char16_t* chinese;
};

TEST(LocalizationsTest, TextsAreExactInBothLanguages) {
  // Declared first, so it outlives both LanguageManager objects made below.
  testing::TempHome home;
  const TextCase samples[] = {
      {u"sidebar.wrenfold.preview", u"Connected to Chrome Extension. Ready for commands.", u"已连接到 Chrome 扩展。准备接收命令。"},
      {u"sidebar.cobaltfin.preview", u"Monitor ChatGPT, Gemini, Grok tabs and status.", u"监控 ChatGPT、Gemini、Grok 标签页和状态。"},
      {u"sidebar.logs.preview", u"Waiting for local service connection...", u"等待本地服务连接..."},
      {u"app.open", u"Open Orvanta", u"打开 Orvanta"},
      {u"detail.placeholder", u"Select an item from the sidebar to view content", u"选择左侧列表项查看内容"},
      {u"detail.for_skarn", u"For Skarn", u"Skarn 视图"},
      {u"api.x_title", u"X (Twitter) API", u"X (Twitter) API"},
      {u"api.curl_example", u"cURL EXAMPLE", u"cURL 示例"},
      {u"settings.version_format", u"Version %@(%@)", u"版本号v.%@(%@)"},
      {u"settings.lan_ip_addresses", u"LAN IP ADDRESSES (OPTIONAL)", u"局域网 IP 地址（可选）"},
      {u"settings.saved.message", u"Your settings have been saved successfully.", u"您的设置已成功保存。"},
      {u"settings.keep_on_top.hint", u"Ensure Orvanta remains visible above other applications.", u"确保 Orvanta 保持在其他应用程序之上。"},
      {u"settings.subtitle", u"Manage your instance protocols and local environment behaviors.", u"管理实例协议和本地环境行为。"},
      {u"logs.settings_hint", u"Logs are stored on disk, the viewer shows the latest 1000 lines, and older archives are rotated and pruned automatically by retention and total archive size.", u"日志会长期保存在文件中，界面仅显示最近 1000 条，旧日志会自动轮转归档，并按保留期和归档目录总大小自动清理。"},
      {u"logs.display_hint", u"Showing latest 1000 lines", u"仅显示最近 1000 条日志"},
      {u"logs.entries", u"ENTRIES", u"条记录"},
      {u"instances.subtitle", u"REAL-TIME EXTENSION HEALTH & BRIDGE METRICS", u"实时扩展运行状况与桥接指标"},
      {u"instances.time_ago", u"%@%@ ago", u"%@%@前"},
      {u"instances.unit_d", u"d", u"天"},
      {u"instances.empty.hint", u"Please ensure browser extension is running and connected to Orvanta", u"请确保浏览器扩展已启动并连接到 Orvanta"},
      {u"wrenfold.api_placeholder", u"Select an API from the left sidebar to view details.", u"从左侧列表选择 API 查看详情。"},
      {u"wrenfold.tabs", u"X Tabs", u"X 标签页"},
      {u"cobaltfin.platforms", u"AI Platforms", u"AI 平台"},
      {u"cobaltfin.grok", u"Grok", u"Grok"},
      {u"common.loading", u"Loading...", u"加载中..."},
      {u"common.legacy", u"(Legacy)", u"(旧版)"},
      {u"common.copied", u"Copied successfully", u"复制成功"},
      {u"common.now", u"Now", u"现在"},
      {u"settings.save_failed", u"Settings Not Saved", u"设置未保存"},
      {u"settings.save_failed.not_stored", u"The settings could not be stored, so nothing was changed: %@ holds what it held before, %@ was not written, and the service keeps listening where it did.", u"无法保存设置，因此未做任何更改：%@ 保持原有内容，%@ 未被写入，服务继续在原来的地址上监听。"},
      {u"settings.saved_partly", u"Saved, Not Listening Everywhere", u"已保存，但未能全部监听"},
      {u"settings.saved.stored", u"The settings were saved: the service runs them, and the next launch uses them.", u"设置已保存：服务正在使用这些设置，下次启动也将使用它们。"},
      {u"settings.served_last_saved", u"The service runs the addresses last saved in %@.", u"服务使用上次保存在 %@ 中的地址。"},
      {u"settings.served_defaults", u"The service runs its default addresses, since there were none to read in %@.", u"服务使用默认地址，因为 %@ 中没有可读取的地址。"},
      {u"settings.port_invalid", u"A port is a number from 1 to 65535, written in digits.", u"端口必须是 1 到 65535 之间的数字。"},
      {u"settings.save_failed.config_file", u"The service configuration file could not be written: %@", u"无法写入服务配置文件：%@"},
      {u"settings.save_failed.addresses", u"The service could not listen on:", u"服务无法监听以下地址："},
      {u"settings.save_failed.start", u"The service did not start every listener (code %@).", u"服务未能启动全部监听（代码 %@）。"},
      {u"logs.clear_failed", u"The log file could not be cleared.", u"无法清空日志文件。"},
      {u"app.start_failed", u"Service Not Started", u"服务未启动"},
      {u"settings.lan_ip_missing", u"Not on this machine", u"本机已无此地址"},
      {u"settings.address_required", u"A service needs an address: enter a port or tick a LAN address.", u"服务至少需要一个地址：请填写端口或勾选局域网地址。"},
      {u"settings.saved.not_saved", u"Saved, except the invalid edits in: %@", u"已保存，但以下卡片的无效修改未保存：%@"},
      {u"settings.choice_not_stored", u"The choice could not be stored, so nothing was changed.", u"无法保存此选择，因此未做任何更改。"},
      {u"app.start_problem", u"Service Started With Problems", u"服务已启动，但存在问题"},
      {u"settings.file_problem", u"The settings file cannot be used: %@", u"设置文件无法使用：%@"},
      {u"settings.listening_on", u"The service listens on:", u"服务正在监听以下地址："},
  };
  // Each manager is given a code and then set to its language explicitly, so the comparisons below
  // hold whatever language the constructor starts in.
  LanguageManager english{QStringLiteral("en")};
  english.setCurrentLanguage(Language::english);
  LanguageManager chinese{QStringLiteral("zh")};
  chinese.setCurrentLanguage(Language::chinese);
  // Texts are read through localized(), the path callers use, not straight from the table;
  // SCOPED_TRACE names the key in any failure.
  for (const TextCase& sample : samples) {
    const QString key = QString::fromUtf16(sample.key);
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(english.localized(key), QString::fromUtf16(sample.english));
    EXPECT_EQ(chinese.localized(key), QString::fromUtf16(sample.chinese));
  }
}

TEST(LocalizationsTest, PunctuationIsFullWidthOnlyWhereWrittenSo) {
  const Localizations::Table& table = Localizations::translations();
  // Both helpers use value(), which gives an empty QString for a missing key or language instead
  // of inserting an entry.
  const auto zh = [&](const char* key) { return table.value(QString::fromLatin1(key)).value(QStringLiteral("zh")); };
  const auto en = [&](const char* key) { return table.value(QString::fromLatin1(key)).value(QStringLiteral("en")); };
  // Full-width parentheses, comma, ideographic comma and full stop.
  EXPECT_TRUE(zh("settings.lan_ip_addresses").endsWith(QString::fromUtf16(u"\uFF08\u53EF\u9009\uFF09")));
  // The hint's Chinese text holds three full-width commas; an ASCII comma typed in place of one
  // would lower the count.
  EXPECT_EQ(zh("logs.settings_hint").count(QChar(0xFF0C)), 3);
  // Two ideographic commas separate the three platform names.
  EXPECT_EQ(zh("sidebar.cobaltfin.preview").count(QChar(0x3001)), 2);
  EXPECT_TRUE(zh("sidebar.cobaltfin.preview").endsWith(QChar(0x3002)));
  // ASCII where written so: the three full stops, the legacy parentheses.
  EXPECT_TRUE(en("common.loading").endsWith(QLatin1String("...")));
  // The Chinese loading text also ends in three ASCII full stops, not in a full-width ellipsis.
  EXPECT_TRUE(zh("common.loading").endsWith(QLatin1String("...")));
  // The legacy marker keeps ASCII parentheses in Chinese, unlike the full-width ones of the LAN
  // address heading checked above.
  EXPECT_EQ(zh("common.legacy").front(), QLatin1Char('('));
  EXPECT_EQ(zh("common.legacy").back(), QLatin1Char(')'));
}

}  // namespace
}  // namespace orvanta
