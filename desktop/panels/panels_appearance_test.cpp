// Theme and language changes with every panel built: a page switched to a
// theme looks like the same page built in it, and a page switched to a
// language shows the texts of the same page built in it, except where a page
// keeps what it was built with on purpose.

#include "host/bridge_logger.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/settings_view_controller.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/flat_button.hpp"
#include "ui/localizations.hpp"
#include "ui/segmented_control.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// Every page as the window shows it, each in a window of its own.
struct Pages {
  explicit Pages(testing::FakeCoreDelegate& published)
      : instances(std::make_unique<InstancesPanelViewController>(nullptr, published.instances())),
        settings(std::make_unique<SettingsViewController>(QStringList{"192.168.1.20", "10.0.0.7"}, nullptr,
                                                          published.coreServer())) {
    instances->setClock(testing::fixedNow);
    for (const QString& service : {QStringLiteral("cobaltfin"), QStringLiteral("wrenfold"), QStringLiteral("restAPI")}) {
      settings->serviceCard(service)->toggleCollapse();
    }
    settings->logsCard()->toggleCollapse();
    testing::showPage(instances.get(), 1000, 700);
    testing::showPage(settings.get(), 1000, 2200);
    testing::showPage(logs.get(), 900, 500);
    (void)testing::spinUntil([&] { return instances->instances().size() == testing::sampleInstances().size(); });
    testing::drainEvents();
  }

  std::unique_ptr<InstancesPanelViewController> instances;
  std::unique_ptr<SettingsViewController> settings;
  std::unique_ptr<BridgeLogsViewController> logs = std::make_unique<BridgeLogsViewController>();

  std::vector<std::pair<const char*, QWidget*>> all() const {
    return {{"instances", instances.get()}, {"settings", settings.get()}, {"logs", logs.get()}};
  }
};

class PanelsAppearanceTest : public ::testing::Test {
protected:
  PanelsAppearanceTest() {
    published.core.setInstancesJSON(testing::instancesJson(testing::sampleInstances()));
    BridgeLogger::shared().append({"[TarnlinkCore] 2026/03/01 14:05:09.123456 [WS] listening on 127.0.0.1:10086",
                                   "[TarnlinkMac] Config saved to /home/user/.config/tarnlink/config.json"});
    BridgeLogger::shared().waitForPendingWrites();
    testing::drainEvents();
  }

  // Where a page keeps on purpose the colours it was built with: the log
  // panel's display hint.
  static QImage withoutKeptColours(const char* page, QWidget* widget, QImage image) {
    if (QLatin1String(page) == QLatin1String("logs")) {
      auto* logs = static_cast<BridgeLogsViewController*>(widget);
      QLabel* hint = logs->displayHintLabel();
      QPainter painter(&image);
      painter.fillRect(QRect(hint->mapTo(widget, QPoint(0, 0)), hint->size()), Qt::magenta);
    }
    return image;
  }

  void expectSwitchedLooksBuilt(AppTheme from, AppTheme to) {
    testing::AppearanceScope builtIn(to, Language::english);
    Pages built{published};
    ThemeManager::shared().setUserTheme(from);
    Pages switched{published};
    // As the user switches: with the settings page's theme control.
    QTest::mouseClick(switched.settings->themeSegmentedControl()->buttons()[to == AppTheme::light ? 1 : 0],
                      Qt::LeftButton);
    ASSERT_EQ(ThemeManager::shared().effectiveTheme(), to);
    testing::drainEvents();
    for (std::size_t i = 0; i < built.all().size(); ++i) {
      const auto [name, page] = built.all()[i];
      QWidget* twin = switched.all()[i].second;
      SCOPED_TRACE(name);
      const QImage expected = withoutKeptColours(name, page, testing::grabShown(page));
      const QImage actual = withoutKeptColours(name, twin, testing::grabShown(twin));
      const int differing = testing::differingPixels(expected, actual, 2);
      EXPECT_EQ(differing, 0);
      if (differing != 0) {
        const QString stem = QStringLiteral("appearance_%1_%2_to_%3_").arg(name, rawValue(from), rawValue(to));
        expected.save(testing::screenshotsFolder() + "/" + stem + "built.png");
        actual.save(testing::screenshotsFolder() + "/" + stem + "switched.png");
      }
    }
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::FakeCoreDelegate published;
};

TEST_F(PanelsAppearanceTest, PagesSwitchedToLightLookBuiltInLight) { expectSwitchedLooksBuilt(AppTheme::dark, AppTheme::light); }

TEST_F(PanelsAppearanceTest, PagesSwitchedToDarkLookBuiltInDark) { expectSwitchedLooksBuilt(AppTheme::light, AppTheme::dark); }

// Every text a page shows: labels, buttons and tooltips, by place.
QStringList textsOf(QWidget* page) {
  QStringList texts;
  for (QWidget* view : page->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(view)) texts.append(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(view)) texts.append(button->text());
    if (!view->toolTip().isEmpty()) texts.append(view->toolTip());
  }
  return texts;
}

TEST_F(PanelsAppearanceTest, PagesSwitchedToChineseShowTheTextsOfPagesBuiltInChinese) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::chinese);
  Pages built{published};
  LanguageManager::shared().setCurrentLanguage(Language::english);
  Pages switched{published};
  // As the user switches: with the settings page's language control.
  QTest::mouseClick(switched.settings->languageSegmentedControl()->buttons()[1], Qt::LeftButton);
  ASSERT_EQ(LanguageManager::shared().currentLanguage(), Language::chinese);
  testing::drainEvents();

  for (std::size_t i = 0; i < built.all().size(); ++i) {
    const auto [name, page] = built.all()[i];
    QWidget* twin = switched.all()[i].second;
    SCOPED_TRACE(name);
    EXPECT_EQ(textsOf(twin), textsOf(page));
    EXPECT_EQ(testing::grabShown(twin).size(), testing::grabShown(page).size());
  }
}

}  // namespace
}  // namespace orvanta
