// The instances panel: its cards for a table of instances, the grid, the
// empty state, where its lists come from (the change notice and its own
// fetches off the main thread), the Refresh button, and theme and language
// changes.

#include "panels/instances_panel_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/fake_core.hpp"
#include "panels/eliding_label.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/global_queue.hpp"
#include "platform/main_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/accessibility_events.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/image_view.hpp"
#include "ui/plain_tool_tip.hpp"
#include "ui/text_color.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;
using testing::fixedNow;
using testing::spinUntil;

// Builds an instance named "wrenfold", version 1.2.0, connected one hour before fixedNow and last
// seen the given seconds before it. Cases then change single fields through with().
InstanceSnapshot snapshot(const QString& id, double lastSeenSecondsAgo) {
  InstanceSnapshot instance;
  instance.clientName = QStringLiteral("wrenfold");
  instance.instanceId = id;
  instance.clientVersion = QStringLiteral("1.2.0");
  instance.connectedAt = fixedNow().addSecs(-3600);
  // The age is converted to milliseconds before it is subtracted, so fractions survive. For
  // example, 59.9 becomes 59900 ms, which lets the tests probe both sides of the whole-second idle
  // rule.
  instance.lastSeenAt = fixedNow().addMSecs(-static_cast<qint64>(lastSeenSecondsAgo * 1000));
  return instance;
}

// Sends the change notice the panel listens to, with the list under the "instances" key. The panel
// is subscribed through the default center, so every page alive in the test receives it, not only
// the fixture's panel.
void postInstances(const QList<InstanceSnapshot>& instances) {
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
}

QString textOf(QWidget* card, const char* name) {
  auto* label = card->findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QStringLiteral("<none>");
}

// Returns null when no descendant has the name. The name-pill checks rely on this to prove a pill
// is absent.
QWidget* child(QWidget* card, const char* name) { return card->findChild<QWidget*>(QString::fromLatin1(name)); }

// Cards are the grid's direct children, so the pills, labels and metrics nested inside each card
// are not counted as cards.
QList<QWidget*> cardsOf(const InstancesPanelViewController& panel) {
  QList<QWidget*> cards = panel.gridView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Sorts by row, then by column, so index 0 is the top-left card and the list reads in the order
  // the panel laid the cards out.
  std::ranges::sort(cards, [](QWidget* a, QWidget* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  return cards;
}

// Each test gets a temporary home and a dark, English appearance, so the expected strings and
// colours below depend on these two settings.
class InstancesPanelTest : public ::testing::Test {
protected:
  // A fixed clock makes every "ago" text and every ACTIVE/IDLE choice independent of when the test
  // runs.
  InstancesPanelTest() { panel.setClock(fixedNow); }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  InstancesPanelViewController panel;
};

// ---- the cards -----------------------------------------------------------------------

struct CardCase {
  // One row of the card table: the instance and each text or icon its card is expected to show.
  const char* name;
  InstanceSnapshot instance;
  const char* badge;
  const char* firstTitle;
  const char* firstValue;
  const char* status;
  const char* idPill;
  // Empty when the card must have no NAME pill at all.
  std::optional<const char*> namePill;
  const char* version;
  const char* icon;
};

// Takes the snapshot by value, applies the change to that copy and returns it, so one base
// snapshot can seed many cases.
InstanceSnapshot with(InstanceSnapshot instance, const std::function<void(InstanceSnapshot&)>& change) {
  change(instance);
  return instance;
}

// Cases on both sides of the idle rule (activeSeconds is 59 whole seconds). 59.9 s truncates to 59
// and is ACTIVE, 60 s is IDLE, and a last-seen time in the future counts as active.
TEST_F(InstancesPanelTest, CardsShowEachInstanceAsItIs) {
  // Forty characters, to show that only the first sixteen reach the ID pill, followed by "...".
  const QString forty = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
  const CardCase cases[] = {
      {"seen 59.9 s ago is active", snapshot("abc", 59.9), "ACTIVE", "LATENCY", "—", "ACTIVE", "abc", std::nullopt,
       "v1.2.0", "network"},
      {"seen 60 s ago is idle", snapshot("abc", 60), "IDLE", "Last Seen", "1m ago", "ACTIVE", "abc", std::nullopt,
       "v1.2.0", "network"},
      {"an hour", snapshot("abc", 3600), "IDLE", "Last Seen", "1h ago", "ACTIVE", "abc", std::nullopt, "v1.2.0",
       "network"},
      {"a day", snapshot("abc", 90000), "IDLE", "Last Seen", "1d ago", "ACTIVE", "abc", std::nullopt, "v1.2.0",
       "network"},
      {"seen in the future is active", snapshot("abc", -30), "ACTIVE", "LATENCY", "—", "ACTIVE", "abc", std::nullopt,
       "v1.2.0", "network"},
      {"temporary and active", with(snapshot("tmp-1", 1), [](auto& i) { i.isTemporary = true; }), "ACTIVE",
       "LATENCY", "—", "(Legacy)", "tmp-1", std::nullopt, "v1.2.0", "network"},
      {"temporary and idle", with(snapshot("tmp-1", 600), [](auto& i) { i.isTemporary = true; }), "IDLE",
       "Last Seen", "10m ago", "(Legacy)", "tmp-1", std::nullopt, "v1.2.0", "network"},
      {"16 characters are shown whole", snapshot("0123456789abcdef", 1), "ACTIVE", "LATENCY", "—", "ACTIVE",
       "0123456789abcdef", std::nullopt, "v1.2.0", "network"},
      {"40 characters are cut", snapshot(forty, 1), "ACTIVE", "LATENCY", "—", "ACTIVE", "0123456789abcdef...",
       std::nullopt, "v1.2.0", "network"},
      {"a name", with(snapshot("abc", 1), [](auto& i) { i.instanceName = QStringLiteral("Work profile"); }), "ACTIVE",
       "LATENCY", "—", "ACTIVE", "abc", "Work profile", "v1.2.0", "network"},
      {"an empty name", with(snapshot("abc", 1), [](auto& i) { i.instanceName = QString(); }), "ACTIVE", "LATENCY",
       "—", "ACTIVE", "abc", std::nullopt, "v1.2.0", "network"},
      {"a screen name is not shown",
       with(snapshot("abc", 1), [](auto& i) { i.xScreenName = QStringLiteral("@someone"); }), "ACTIVE", "LATENCY",
       "—", "ACTIVE", "abc", std::nullopt, "v1.2.0", "network"},
      {"another client", with(snapshot("abc", 1), [](auto& i) { i.clientName = QStringLiteral("cobaltfin"); }),
       "ACTIVE", "LATENCY", "—", "ACTIVE", "abc", std::nullopt, "v1.2.0", "cpu"},
      {"the name is compared exactly", with(snapshot("abc", 1), [](auto& i) { i.clientName = QStringLiteral("Wrenfold"); }),
       "ACTIVE", "LATENCY", "—", "ACTIVE", "abc", std::nullopt, "v1.2.0", "cpu"},
      {"no version", with(snapshot("abc", 1), [](auto& i) { i.clientVersion = QString(); }), "ACTIVE", "LATENCY", "—",
       "ACTIVE", "abc", std::nullopt, "v", "network"},
  };
  // Each case posts a one-item list, which replaces the previous card, so the assertion that
  // exactly one card exists holds on every pass.
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    postInstances({c.instance});
    const QList<QWidget*> cards = cardsOf(panel);
    // ASSERT stops only this pass's checks from running on a missing card. SCOPED_TRACE names the
    // failing case.
    ASSERT_EQ(cards.size(), 1);
    QWidget* card = cards[0];
    EXPECT_EQ(textOf(card, "badgeText"), c.badge);
    // An active card shows LATENCY with a dash, while an idle one shows "Last Seen" with its
    // relative age.
    EXPECT_EQ(textOf(child(card, "metric1"), "metricTitle"), c.firstTitle);
    EXPECT_EQ(textOf(child(card, "metric1"), "metricValue"), QString::fromUtf8(c.firstValue));
    EXPECT_EQ(textOf(child(card, "metric2"), "metricTitle"), "CONNECTED SINCE");
    EXPECT_EQ(textOf(child(card, "metric2"), "metricValue"), "13:05:09");
    // The third metric shows "(Legacy)" for temporary instances and ACTIVE otherwise, whatever the
    // badge says.
    EXPECT_EQ(textOf(child(card, "metric3"), "metricValue"), c.status);
    EXPECT_EQ(textOf(child(card, "idPill"), "pillPrefix"), "ID:");
    EXPECT_EQ(textOf(child(card, "idPill"), "pillValue"), c.idPill);
    // When a name is expected, the NAME pill must exist and sit above the ID pill. An empty
    // instance name produces no pill.
    if (c.namePill) {
      ASSERT_NE(child(card, "namePill"), nullptr);
      EXPECT_EQ(textOf(child(card, "namePill"), "pillValue"), *c.namePill);
      EXPECT_LT(child(card, "namePill")->y(), child(card, "idPill")->y()) << "the name pill comes first";
    } else {
      EXPECT_EQ(child(card, "namePill"), nullptr);
    }
    EXPECT_EQ(textOf(card, "clientName"), c.instance.clientName);
    // The version is prefixed with "v". An empty version therefore shows "v" alone.
    EXPECT_EQ(textOf(card, "version"), c.version);
    auto* icon = card->findChild<ImageView*>(QStringLiteral("clientIcon"));
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->image().has_value());
    // Only the exact client name "wrenfold" gets the "network" icon. "Wrenfold" with a capital
    // letter, like any other name, gets "cpu".
    EXPECT_EQ(icon->image()->name(), c.icon);
  }
}

TEST_F(InstancesPanelTest, StatusColoursFollowTheIdleRule) {
  // Cards at 59 s and 60 s sit on either side of the rule, and the sort places "a" first because
  // both are in one row.
  postInstances({snapshot("a", 59), snapshot("b", 60)});
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 2);
  auto* active = cards[0]->findChild<QLabel*>(QStringLiteral("badgeText"));
  auto* idle = cards[1]->findChild<QLabel*>(QStringLiteral("badgeText"));
  EXPECT_EQ(textColor(active), QColor("#42E355"));
  EXPECT_EQ(textColor(idle), QColor("#C9C5C4"));
  // The active card's first metric value has its own colour, separate from the badge.
  EXPECT_EQ(textColor(cards[0]->findChild<QWidget*>("metric1")->findChild<QLabel*>("metricValue")), QColor("#68D3FF"));
}

TEST_F(InstancesPanelTest, RelativeAgesInWholeUnits) {
  // Units are whole and truncated. For example, 3599 s gives "59m ago", 86399 s gives "23h ago",
  // and 59.9 s gives "59s ago", never "1m ago".
  const std::pair<double, const char*> cases[] = {{0, "0s ago"},     {59.9, "59s ago"}, {60, "1m ago"},
                                                  {3599, "59m ago"}, {3600, "1h ago"},  {86399, "23h ago"},
                                                  {86400, "1d ago"}, {300, "5m ago"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(panel.timeAgoString(fixedNow().addMSecs(-static_cast<qint64>(seconds * 1000))), text) << seconds;
  }
  // The language switch takes effect on the next call, with no rebuild needed for timeAgoString.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(panel.timeAgoString(fixedNow().addSecs(-300)), QStringLiteral("5分前"));
}

// ---- the grid and the empty state -----------------------------------------------------------

TEST_F(InstancesPanelTest, GridHoldsTwoColumnsOfCards) {
  // Before any list arrives, the grid is visible and the empty view is hidden.
  EXPECT_TRUE(!panel.scrollView()->isHidden()) << "before the first list the grid shows";
  EXPECT_TRUE(panel.emptyView()->isHidden());

  // An empty list hides the scroll area and shows the empty view.
  postInstances({});
  EXPECT_TRUE(panel.scrollView()->isHidden());
  EXPECT_FALSE(panel.emptyView()->isHidden());
  EXPECT_EQ(panel.gridView()->size(), QSize(600, 0));

  postInstances({snapshot("a", 1)});
  EXPECT_FALSE(panel.scrollView()->isHidden());
  EXPECT_TRUE(panel.emptyView()->isHidden());
  // One card still gives the grid the width of two columns: 2 × 390 + 24 = 804. The height is one
  // card, 216.
  EXPECT_EQ(panel.gridView()->size(), QSize(804, 216));
  EXPECT_EQ(cardsOf(panel).value(0)->geometry(), QRect(0, 0, 390, 216));

  postInstances({snapshot("a", 1), snapshot("b", 1), snapshot("c", 1)});
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 3);
  // Three cards make two rows: 2 × 216 + 24 = 456.
  EXPECT_EQ(panel.gridView()->size(), QSize(804, 456));
  // The second column starts at 390 + 24 = 414, and the second row starts at 216 + 24 = 240.
  EXPECT_EQ(cards[1]->geometry(), QRect(414, 0, 390, 216));
  EXPECT_EQ(cards[2]->geometry(), QRect(0, 240, 390, 216));
  // The third posted snapshot lands third in reading order, so the panel keeps the list's order
  // and does not sort it.
  EXPECT_EQ(textOf(cards[2], "pillValue"), "c") << "in the order received";
}

// ---- where the lists come from --------------------------------------------------------------------

// A stand-in core that notes on which threads the instance list is fetched.
class ThreadNotingCore : public testing::FakeCore {
public:
  // Records whether any fetch ran on the main thread, then answers with the configured JSON.
  char* getInstancesJSON() override {
    if (isMainThread()) fetchedOnMain = true;
    return FakeCore::getInstancesJSON();
  }
  // Atomic because the flag is written on a worker thread and read on the main thread.
  std::atomic<bool> fetchedOnMain{false};
};

// The fetches of a page that is never shown, so nothing is painted: these
// run under ThreadSanitizer too (Qt's painting uses a thread pool of its own
// that it cannot see into).
using InstancesFetchTest = InstancesPanelTest;

TEST_F(InstancesFetchTest, RefreshFetchesOffTheMainThreadThroughTheManagersFetcher) {
  ThreadNotingCore core;
  AppDelegate delegate(core, BridgeLogger::shared());
  // Two instances, so the wait below can tell the fetched list from an empty one.
  core.setInstancesJSON(testing::instancesJson({{.instanceId = "fetched-1"}, {.instanceId = "fetched-2"}}));
  InstancesPanelViewController page(nullptr, delegate.coreServer().instancesFetcher());

  page.refresh();
  // refresh() returns at once. The list arrives later through the event loop, which spinUntil
  // keeps running.
  ASSERT_TRUE(spinUntil([&] { return page.instances().size() == 2; }));
  EXPECT_EQ(page.instances()[1].instanceId, "fetched-2");
  EXPECT_FALSE(core.fetchedOnMain);

  // Waits for queued background work to finish before the stack-allocated core and delegate are
  // destroyed.
  waitForGlobalQueue();
}

// Destroys the page while its fetch is held at the gate, then destroys the manager while the gate
// is still closed.
TEST_F(InstancesFetchTest, ThePageAndTheManagerMayGoWhileTheirFetchIsHeld) {
  testing::GatedCore core;
  core.setInstancesJSON(testing::instancesJson({{.instanceId = "late"}}));
  auto delegate = std::make_unique<AppDelegate>(core, BridgeLogger::shared());
  auto page = std::make_unique<InstancesPanelViewController>(nullptr, delegate->coreServer().instancesFetcher());
  core.closeGate();
  page->refresh();
  // Waits until the fetch is actually inside the core, so the gate is known to be holding it.
  ASSERT_TRUE(spinUntil([&] { return core.fetchesBegun() == 1; }));

  // The page goes first. The fetch's later result must find no page to deliver to.
  page.reset();
  // Opens the gate from another thread after 50 ms. Meanwhile the main thread is inside the
  // delegate's destructor below.
  std::thread opener([&core] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core.openGate();
  });
  delegate.reset();
  // Right after the delegate is reset, the held fetch has already ended, so the reset waited for
  // it rather than leaving it running.
  EXPECT_EQ(core.fetchesEnded(), 1) << "the manager went only after the held fetch";
  opener.join();
  waitForGlobalQueue();
  // Delivers the queued hand-off of the late list, with no page left to receive it.
  testing::drainEvents();  // the list's hand-off finds no page
}

// The fixture's panel has no fetcher. Its refresh must therefore clear the list that was posted
// before it.
TEST_F(InstancesFetchTest, WithoutAServiceManagerAFetchShowsTheEmptyState) {
  postInstances({snapshot("a", 1)});
  panel.refresh();
  ASSERT_TRUE(spinUntil([&] { return panel.instances().isEmpty(); }));
  EXPECT_FALSE(panel.emptyView()->isHidden());
}

// Each of the three notices lacks a list the panel can use, and each must cause exactly one fetch.
TEST_F(InstancesFetchTest, ANoticeWithoutAUsableListFetchesInstead) {
  testing::FakeCoreDelegate published;
  published.core.setInstancesJSON(testing::instancesJson({{.instanceId = "from-fetch"}}));
  InstancesPanelViewController page(nullptr, published.instances());
  const std::pair<const char*, QVariantMap> notices[] = {
      {"no user info", {}},
      {"another key", {{QStringLiteral("list"), QVariant::fromValue(QList<InstanceSnapshot>{snapshot("x", 1)})}}},
      {"another type", {{QStringLiteral("instances"), QStringLiteral("not a list")}}},
  };
  for (const auto& [name, userInfo] : notices) {
    SCOPED_TRACE(name);
    // Resets the page to a different list first, so the wait below can only succeed on a new fetch
    // and not on the previous pass's result.
    postInstances({snapshot("before", 1)});
    const int fetches = published.core.instanceFetches();
    NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr, userInfo);
    // spinUntil runs the event loop until the fetched list, with "from-fetch" first, has been
    // applied.
    ASSERT_TRUE(spinUntil([&] { return page.instances().value(0).instanceId == "from-fetch"; }));
    EXPECT_EQ(published.core.instanceFetches(), fetches + 1);
  }
}

TEST_F(InstancesPanelTest, ShowingThePageFetchesTheList) {
  testing::FakeCoreDelegate published;
  published.core.setInstancesJSON(testing::instancesJson({{.instanceId = "on-show"}}));
  InstancesPanelViewController page(nullptr, published.instances());
  // Showing the page is enough to start a fetch, with no refresh call.
  testing::showPage(&page, 1000, 700);
  ASSERT_TRUE(spinUntil([&] { return page.instances().size() == 1; }));
  EXPECT_EQ(page.instances()[0].instanceId, "on-show");
}

TEST_F(InstancesPanelTest, RefreshShowsRefreshedThenTheStyledTitleAgain) {
  testing::FakeCoreDelegate published;
  InstancesPanelViewController page(nullptr, published.instances());
  testing::showPage(&page, 1000, 700);
  const int fetches = published.core.instanceFetches();
  // The click changes the title to "Refreshed" synchronously, while the fetch itself runs later.
  QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
  EXPECT_EQ(page.refreshButton()->text(), "Refreshed");
  // The button stays enabled and keeps its icon while it reads "Refreshed".
  EXPECT_TRUE(page.refreshButton()->isEnabled());
  EXPECT_TRUE(page.refreshButton()->image().has_value()) << "the icon stays";
  ASSERT_TRUE(spinUntil([&] { return published.core.instanceFetches() > fetches; }));
  // The title returns to "Refresh" within 5000 ms, with the label font and colour restored.
  ASSERT_TRUE(spinUntil([&] { return page.refreshButton()->text() == "Refresh"; }, 5000));
  EXPECT_EQ(page.refreshButton()->font(), DSV2::fontLabelMd());
  EXPECT_EQ(page.refreshButton()->titleColor(), QColor("#E5E2E1"));
}

TEST_F(InstancesPanelTest, RefreshedIsReadableInBothThemes) {
  testing::FakeCoreDelegate published;
  // Each theme gets its own scope and page, so the colours are read as that theme sets them.
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    SCOPED_TRACE(rawValue(theme).toStdString());
    testing::AppearanceScope scope{theme, Language::english};
    InstancesPanelViewController page(nullptr, published.instances());
    testing::showPage(&page, 1000, 700);
    QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
    ASSERT_EQ(page.refreshButton()->text(), "Refreshed");
    const QColor title = page.refreshButton()->titleColor();
    const QColor fill = page.refreshButton()->layerStyle().background;
    EXPECT_EQ(title, theme == AppTheme::dark ? QColor("#E5E2E1") : QColor("#1F1F1F")) << "the button's text colour";
    // Lightness runs from 0 to 255. A gap over 150 between text and fill is the readability bar
    // this test sets.
    EXPECT_GT(std::abs(title.lightness() - fill.lightness()), 150) << "readable on the button";
    if (theme == AppTheme::dark) {
      EXPECT_FALSE(testing::saveScreenshot(&page, "panels_instances_refreshed_dark_en").isEmpty());
    }
  }
  // Lets the fetches started by both pages finish and deliver before the shared delegate is
  // destroyed.
  waitForGlobalQueue();
  testing::drainEvents();
}

// Shows the panel and lets the fetch that showing starts apply its list, so
// that a list posted afterwards stays.
void showSettled(InstancesPanelViewController& panel) {
  // The page is sized 1000 × 700, the same size the other shown pages use.
  testing::showPage(&panel, 1000, 700);
  // Without this wait, the list fetched on show could arrive after the test's posted list and
  // replace it.
  waitForGlobalQueue();
  testing::drainEvents();
}

TEST_F(InstancesPanelTest, ANameTooLongForItsPillEndsInAnEllipsisWithTheWholeNameInItsTooltip) {
  showSettled(panel);
  // The name is much wider than the pill, while "Work" below fits.
  const QString name = QStringLiteral("Research profile of the quarterly market analysis team, second browser");
  postInstances({with(snapshot("a3f9c2e1-77b4-4c1e-9d2a-5b8e6f1c0d93", 1),
                      [&](auto& i) { i.instanceName = name; }),
                 with(snapshot("cf-2", 1), [](auto& i) { i.instanceName = QStringLiteral("Work"); })});
  testing::drainEvents();
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 2);
  auto* cut = child(cards[0], "namePill")->findChild<QLabel*>(QStringLiteral("pillValue"));
  ASSERT_NE(cut, nullptr);
  // U+2026 is the single-character ellipsis. The ID pill uses three dots instead.
  EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
  // Dropping the ellipsis leaves a prefix of the name, so the cut falls between whole characters.
  EXPECT_TRUE(name.startsWith(cut->text().chopped(1))) << "cut between whole characters";
  // The text must fit inside the label's contents rectangle. The label's right edge must then stay
  // 8 px inside the pill.
  EXPECT_LE(QFontMetrics(cut->font()).horizontalAdvance(cut->text()), cut->contentsRect().width());
  EXPECT_LE(cut->geometry().right(), child(cards[0], "namePill")->width() - 8) << "inside the pill's inset";
  // The tooltip shows the whole name, passed through the same shownText bound and plainToolTip
  // formatting.
  EXPECT_EQ(testing::hoveredToolTip(cut), plainToolTip(shownText(name))) << "the whole name";
  auto* whole = child(cards[1], "namePill")->findChild<QLabel*>(QStringLiteral("pillValue"));
  EXPECT_EQ(whole->text(), "Work") << "a name that fits is shown whole";
  EXPECT_FALSE(testing::saveScreenshot(&panel, "panels_instances_cut_name_dark_en").isEmpty());
}

TEST_F(InstancesPanelTest, AHugeNameIsCutBeforeItIsLaidOut) {
  showSettled(panel);
  // 200 × 1024 = 204800 characters, used as both the ID and the name.
  const QString huge = QString(200 * 1024, QLatin1Char('W'));
  postInstances({with(snapshot(huge, 1), [&](auto& i) { i.instanceName = huge; })});
  testing::drainEvents();
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  auto* name = child(cards[0], "namePill")->findChild<QLabel*>(QStringLiteral("pillValue"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
  // The shown text is bounded by the pill's room, far below the input length.
  EXPECT_LT(name->text().size(), 200) << "only what the pill has room for";
  const QString toolTip = testing::hoveredToolTip(name);
  // The tooltip is bounded too, at most shownCharacters plus 1024, and it carries an ellipsis.
  EXPECT_LE(toolTip.size(), shownCharacters + 1024) << "the tooltip is cut too";
  EXPECT_TRUE(toolTip.contains(QChar(0x2026)));
  // The ID pill shows the first sixteen characters followed by "...", as in the card table.
  EXPECT_EQ(textOf(child(cards[0], "idPill"), "pillValue"), "WWWWWWWWWWWWWWWW...");
}

// Every field from the extension is cut before it is laid out: a client
// name and a version of thousands of characters end in "…" after a whole
// character, inside their card, with the bounded text in their tooltips; the
// badge keeps its place at the card's right end.
TEST_F(InstancesPanelTest, LongClientNamesAndVersionsEndInAnEllipsisAfterAWholeCharacter) {
  showSettled(panel);
  // e followed by a combining acute accent: one character made of two UTF-16 units. 3000 repeats
  // give 6000 units.
  const QString accented = QStringLiteral("e\u0301");  // one character, two units
  const QString version = accented.repeated(3000);
  // Ten million characters, so any layout of the whole name would be costly.
  const QString clientName = QStringLiteral("cobaltfin-") + QString(10 * 1000 * 1000, QLatin1Char('x'));
  postInstances({with(snapshot("cf-1", 1), [&](auto& i) {
    i.clientVersion = version;
    i.clientName = clientName;
  })});
  testing::drainEvents();
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  const struct {
    const char* label;
    QString whole;
  } cases[] = {{"version", QStringLiteral("v") + version}, {"clientName", clientName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto* label = cards[0]->findChild<QLabel*>(QString::fromLatin1(c.label));
    ASSERT_NE(label, nullptr);
    const QString shown = label->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.left(80).toStdString();
    const QString head = shown.chopped(1);
    EXPECT_TRUE(c.whole.startsWith(head));
    // The unit right after the kept head must not be a combining mark. Otherwise the cut would
    // have split an "e" from its accent.
    EXPECT_FALSE(c.whole[head.size()].isMark()) << "cut after a whole character, not between a letter and its accent";
    EXPECT_LE(label->geometry().right(), cards[0]->width() - 20) << "inside the card's inset";
    EXPECT_EQ(testing::hoveredToolTip(label), plainToolTip(shownText(c.whole)));
    // Both the visible text and the tooltip are bounded by shownCharacters.
    EXPECT_LE(label->toolTip().size(), 2 * shownCharacters);
  }
  // The card's accessible name is built from the same fields and must stay within twice the bound,
  // plus 64.
  EXPECT_LE(cards[0]->accessibleName().size(), 2 * shownCharacters + 64)
      << "the card's name for assistive technology is cut too";
  QWidget* badge = child(cards[0], "badge");
  EXPECT_TRUE(badge->isVisible());
  // The badge's right edge, mapped into card coordinates, sits at the card width minus 20, even
  // when the client name is this long.
  EXPECT_EQ(badge->mapTo(cards[0], QPoint(badge->width(), 0)).x(), cards[0]->width() - 20) << "at the right end";
  EXPECT_FALSE(testing::saveScreenshot(&panel, "panels_instances_long_fields_dark_en").isEmpty());
}

// A field of one letter with millions of combining marks, as the service
// manager hands it on from the core's list, shows the letter with a few of
// its marks and the count of the rest: the NAME pill is there and the card
// has a title.
TEST_F(InstancesPanelTest, ALetterWithMillionsOfMarksShowsItsHeadAndTheCut) {
  showSettled(panel);
  // One letter followed by 5,000,000 combining acute accents, sent through JSON as UTF-8.
  const QString giant = QStringLiteral("a") + QString(5'000'000, QChar(0x0301));
  const QByteArray field = giant.toUtf8();
  testing::FakeCore core;
  core.setInstancesJSON(R"([{"clientName":")" + field + R"(","instanceId":"giant-1","instanceName":")" + field +
                        R"(","clientVersion":"1.0","capabilities":[],"connectedAt":"2026-03-01T14:05:09Z",)"
                        R"("lastSeenAt":"2026-03-01T14:05:09Z","isTemporary":false}])");
  // The manager parses the core's JSON into snapshots. Its callback does nothing here.
  TarnlinkCoreManager manager(core, [](const QStringList&) {});
  postInstances(manager.getConnectedInstances());
  testing::drainEvents();
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  QWidget* namePill = child(cards[0], "namePill");
  ASSERT_NE(namePill, nullptr) << "the NAME pill is shown";
  const struct {
    const char* field;
    QLabel* label;
  } cases[] = {{"instance name", namePill->findChild<QLabel*>(QStringLiteral("pillValue"))},
               {"client name", cards[0]->findChild<QLabel*>(QStringLiteral("clientName"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_NE(c.label, nullptr);
    const QString shown = c.label->text();
    // The count in the expected text, 4999996, is 5,000,000 minus the marks kept. The check
    // therefore matches only while shownMarksPerCharacter is 4.
    EXPECT_EQ(shown, QStringLiteral("a") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                         QStringLiteral("\u2026(+4999996 marks)"));
  }
}

// A name that carries line breaks stays on the pill's one line, the breaks
// written visibly as the log writes them; its tooltip shows the same.
TEST_F(InstancesPanelTest, ANameWithLineBreaksIsShownOnOneLine) {
  showSettled(panel);
  // Carries both \n and \r\n, so each kind of break must be escaped.
  const QString name = QStringLiteral("Work\n[07:00:00.000] forged\r\nline");
  postInstances({with(snapshot("cf-1", 1), [&](auto& i) { i.instanceName = name; })});
  testing::drainEvents();
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  auto* pill = child(cards[0], "namePill")->findChild<QLabel*>(QStringLiteral("pillValue"));
  ASSERT_NE(pill, nullptr);
  // Each break appears as a backslash followed by its letter, on the pill's single line.
  EXPECT_EQ(pill->text(), "Work\\n[07:00:00.000] forged\\r\\nline");
  // Height allows one font line plus the label's margins and 2 px of slack. A second line would
  // exceed this.
  EXPECT_LE(pill->sizeHint().height(), QFontMetrics(pill->font()).height() + pill->margin() * 2 + 2) << "one line";
  EXPECT_EQ(testing::hoveredToolTip(pill), plainToolTip(pill->text())) << "the whole name";
}

// ---- language and theme ----------------------------------------------------------------------

TEST_F(InstancesPanelTest, AssistiveTechnologyReadsACardAsANamedGroupOfWhatItShows) {
  postInstances({snapshot("abc", 1)});
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  // Reads the card through Qt's accessibility interface, as assistive software would.
  QAccessibleInterface* card = testing::describedAs(cards[0]);
  // A click on a card does nothing, so it is no button.
  EXPECT_EQ(card->role(), QAccessible::Grouping);
  EXPECT_EQ(card->text(QAccessible::Name), cards[0]->accessibleName());
  EXPECT_TRUE(card->text(QAccessible::Name).contains("abc"));
  EXPECT_TRUE(card->state().focusable);
  // The card is focusable and still exposes its child texts, so they can be read one at a time.
  EXPECT_GT(card->childCount(), 0) << "its texts stay readable one by one";
}

TEST_F(InstancesPanelTest, LanguageChangeRelabelsTheHeaderAndTheCardsAtOnce) {
  // One active card and one idle card, so both metric title forms are checked after the switch.
  postInstances({snapshot("a", 1), snapshot("b", 600)});
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(panel.titleLabel()->text(), "已连接实例");
  EXPECT_EQ(panel.subtitleLabel()->text(), "实时扩展运行状况与桥接指标");
  EXPECT_EQ(panel.refreshButton()->text(), "刷新");
  EXPECT_EQ(panel.emptyTextLabel()->text(), "暂无已连接实例");
  EXPECT_EQ(panel.emptyHintLabel()->text(), "请确保浏览器扩展已启动并连接到 Orvanta");
  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(textOf(cards[0], "badgeText"), "活跃");
  EXPECT_EQ(textOf(child(cards[1], "metric1"), "metricTitle"), "最后活跃");
  // The idle card's age is re-rendered in the new language: 600 s becomes ten minutes.
  EXPECT_EQ(textOf(child(cards[1], "metric1"), "metricValue"), "10分前");
}

TEST_F(InstancesPanelTest, ThemeChangeRebuildsTheCardsAndKeepsTheEmptyStateColours) {
  postInstances({snapshot("a", 1)});
  // The QPointer becomes null once the old card widget is deleted, which proves the theme change
  // rebuilt the cards.
  const QPointer<QWidget> before = cardsOf(panel)[0];
  const QColor emptyText = textColor(panel.emptyTextLabel());
  ThemeManager::shared().setUserTheme(AppTheme::light);

  const QList<QWidget*> cards = cardsOf(panel);
  ASSERT_EQ(cards.size(), 1);
  EXPECT_TRUE(before.isNull()) << "the card is built anew";
  EXPECT_EQ(textColor(cards[0]->findChild<QLabel*>("clientName")), QColor("#1F1F1F"));
  EXPECT_EQ(panel.layerStyle().background, QColor("#FFFFFF"));
  // The empty-state text colour is compared to its colour before the switch and must not change
  // with the theme.
  EXPECT_EQ(textColor(panel.emptyTextLabel()), emptyText);
  // The empty icon's tint after the switch to light is a fixed colour.
  EXPECT_EQ(panel.emptyIconView()->tint(), QColor("#A0A0A0"));
}

}  // namespace
}  // namespace orvanta
