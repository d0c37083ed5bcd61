// Text from outside (an extension's client name, version, instance name and
// id) is shown as it is, never read as markup: on the instances page's cards,
// pills and tooltips, and in the Wrenfold console's instance picker.

#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/eliding_label.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/global_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTextDocument>

namespace orvanta {
namespace {

using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;
using Language = LanguageManager::Language;

// What a tooltip shows, as the tooltip reads it (rich text when it looks
// like markup).
QString shownToolTip(const QString& toolTip) {
  QTextDocument document;
  if (Qt::mightBeRichText(toolTip)) {
    document.setHtml(toolTip);
  } else {
    document.setPlainText(toolTip);
  }
  return document.toPlainText();
}

// The label draws its text as it is: plain text, or a text without markup.
bool showsPlainText(const QLabel* label) {
  return label->textFormat() == Qt::PlainText ||
         (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// The card's label of that name; null when there is none.
QLabel* labelIn(QWidget* card, const char* pill, const char* name) {
  QWidget* holder = pill != nullptr ? card->findChild<QWidget*>(QString::fromLatin1(pill)) : card;
  return holder != nullptr ? holder->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

TEST(OutsideTextTest, NamesIdsAndVersionsAreShownLiterally) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  testing::FakeCoreDelegate published;
  const struct {
    const char* what;
    std::function<void(InstanceSnapshot&)> set;
    const char* pill;  // the pill holding the label, if any
    const char* label;
    QString shown;     // what the label shows, whole
  } cases[] = {
      {"a name with a heading and a link",
       [](InstanceSnapshot& i) { i.instanceName = R"(<h1 style="font-size:60px">BIG</h1><a href="x">link</a>)"; },
       "namePill", "pillValue", R"(<h1 style="font-size:60px">BIG</h1><a href="x">link</a>)"},
      {"an id in italics", [](InstanceSnapshot& i) { i.instanceId = "named-0<i>it</i>"; }, "idPill", "pillValue",
       "named-0<i>it</i>"},
      {"an underlined version", [](InstanceSnapshot& i) { i.clientVersion = "<u>1</u>"; }, nullptr, "version",
       "v<u>1</u>"},
      {"a name with a bold mark and an ampersand", [](InstanceSnapshot& i) { i.instanceName = "Profile 3 <b>&"; },
       "namePill", "pillValue", "Profile 3 <b>&"},
      {"a client name in bold", [](InstanceSnapshot& i) { i.clientName = "<b>cobaltfin</b>"; }, nullptr, "clientName",
       "<b>cobaltfin</b>"},
  };
  InstancesPanelViewController panel(nullptr, published.instances());
  panel.setClock(testing::fixedNow);
  testing::showPage(&panel, 1000, 700);
  WrenfoldSkarnViewController console(nullptr, published.instances());
  console.resize(928, 700);
  // Its own first fetch has been applied before the notices below.
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() > 0; }));
  waitForGlobalQueue();
  testing::drainEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceSnapshot instance;
    instance.clientName = "wrenfold";
    instance.instanceId = "id-1";
    instance.clientVersion = "1.0";
    instance.connectedAt = testing::fixedNow().addSecs(-60);
    instance.lastSeenAt = testing::fixedNow();
    c.set(instance);
    NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                             {{QStringLiteral("instances"), QVariant::fromValue(QList{instance})}});
    testing::drainEvents();

    QWidget* card = panel.gridView()->findChild<QWidget*>(QStringLiteral("instanceCard"));
    ASSERT_NE(card, nullptr);
    for (const QLabel* label : card->findChildren<QLabel*>()) {
      EXPECT_TRUE(showsPlainText(label)) << label->objectName().toStdString() << ": " << label->text().toStdString();
      EXPECT_LT(label->sizeHint().height(), 40) << "no heading: " << label->text().toStdString();
    }
    QLabel* label = labelIn(card, c.pill, c.label);
    ASSERT_NE(label, nullptr);
    if (auto* pill = qobject_cast<ElidingLabel*>(label)) {
      EXPECT_EQ(pill->fullText(), c.shown);
      EXPECT_EQ(shownToolTip(testing::hoveredToolTip(pill)), c.shown) << "the tooltip shows it literally";
      const QString shown = label->text();
      EXPECT_TRUE(shown == c.shown || (shown.endsWith(u'\u2026') && c.shown.startsWith(shown.chopped(1))))
          << shown.toStdString();
    } else {
      EXPECT_EQ(label->text(), c.shown);
    }

    if (instance.clientName == QLatin1String("wrenfold")) {
      ASSERT_EQ(console.instancePopup()->count(), 1);
      EXPECT_EQ(console.instancePopup()->itemText(0), WrenfoldSkarnViewController::displayName(instance));
      EXPECT_EQ(console.instancePopup()->currentText(), WrenfoldSkarnViewController::displayName(instance));
    }
  }
}

}  // namespace
}  // namespace orvanta
