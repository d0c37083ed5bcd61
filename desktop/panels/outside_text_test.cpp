// Text from outside (an extension's client name, version, instance name and
// id) is shown as it is, never read as markup, and never as a line or a
// direction of its own: on the instances page's cards, pills and tooltips,
// in the Wrenfold console's instance picker, and in what assistive
// technology reads of them.

#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/custom_alert.hpp"
#include "panels/eliding_label.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/global_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"
#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTextDocument>

#include <algorithm>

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

// A character that would start a line of its own, or turn the direction of
// what follows it.
bool holdsLineOrDirection(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x200E || u == 0x200F ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
  });
}

// Every text a widget shows or gives to assistive technology, in the words
// a reader gets: its text, its tooltip as shown, its accessible name and
// description.
QStringList everythingReadOf(QWidget* widget) {
  QStringList texts{shownToolTip(testing::hoveredToolTip(widget)), widget->accessibleName(),
                    widget->accessibleDescription()};
  if (auto* label = qobject_cast<QLabel*>(widget)) texts.append(label->text());
  return texts;
}

// Ids and names holding a line feed, CR LF or a right-to-left override: no
// card, pill, tooltip, picker row or face, nor anything read to assistive
// technology, shows a line of its own or reversed text, and what is read is
// never markup. The id "rlo-\u202egnp.exe" reads as written, not as
// "rlo-exe.png".
TEST(OutsideTextTest, LineBreaksAndDirectionControlsNeverShowAsTheProgramsOwn) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  testing::FakeCoreDelegate published;
  InstanceSnapshot forged;
  forged.clientName = "wrenfold";
  forged.instanceId = QStringLiteral("rlo-\u202Egnp.exe");
  forged.instanceName = "Work\n[12:00:00.000] [TarnlinkCore] [WS] forged after LF";
  forged.clientVersion = "1.0\r\n[12:00:01.000] [TarnlinkMac] forged CRLF";
  forged.connectedAt = testing::fixedNow().addSecs(-60);
  forged.lastSeenAt = testing::fixedNow();
  InstanceSnapshot unnamed = forged;
  unnamed.instanceId = QStringLiteral("\u202Ex\r\ny");
  unnamed.instanceName.reset();

  InstancesPanelViewController panel(nullptr, published.instances());
  panel.setClock(testing::fixedNow);
  testing::showPage(&panel, 1000, 700);
  WrenfoldSkarnViewController console(nullptr, published.instances());
  testing::showPage(&console, 928, 700);
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() > 0; }));
  waitForGlobalQueue();
  testing::drainEvents();
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(QList{forged, unnamed})}});
  testing::drainEvents();

  const QList<QWidget*> cards = panel.gridView()->findChildren<QWidget*>(QStringLiteral("instanceCard"));
  ASSERT_EQ(cards.size(), 2);
  for (QWidget* card : cards) {
    QList<QWidget*> widgets = card->findChildren<QWidget*>();
    widgets.prepend(card);
    for (QWidget* widget : widgets) {
      for (const QString& text : everythingReadOf(widget)) {
        EXPECT_FALSE(holdsLineOrDirection(text)) << widget->objectName().toStdString() << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("<p"))) << "no markup is read: " << text.toStdString();
      }
    }
  }
  const auto* idLabel = qobject_cast<ElidingLabel*>(labelIn(cards[0], "idPill", "pillValue"));
  ASSERT_NE(idLabel, nullptr);
  EXPECT_EQ(idLabel->fullText(), "rlo-\\u202egnp.exe");
  const auto* nameLabel = qobject_cast<ElidingLabel*>(labelIn(cards[0], "namePill", "pillValue"));
  ASSERT_NE(nameLabel, nullptr);
  EXPECT_EQ(nameLabel->fullText(), "Work\\n[12:00:00.000] [TarnlinkCore] [WS] forged after LF");
  EXPECT_EQ(shownToolTip(testing::hoveredToolTip(const_cast<ElidingLabel*>(nameLabel))), nameLabel->fullText());

  QComboBox* picker = console.instancePopup();
  ASSERT_EQ(picker->count(), 2);
  EXPECT_EQ(picker->itemText(0), "Work\\n[12:00:00.000] [TarnlinkCore] [WS] forged after LF");
  EXPECT_EQ(picker->itemText(1), "[\\u202ex\\r\\ny...]");
  for (int row = 0; row < picker->count(); ++row) {
    EXPECT_FALSE(holdsLineOrDirection(picker->itemText(row))) << row;
    EXPECT_FALSE(holdsLineOrDirection(shownToolTip(picker->itemData(row, Qt::ToolTipRole).toString()))) << row;
    const QModelIndex index = picker->model()->index(row, 0);
    EXPECT_EQ(picker->view()->sizeHintForIndex(index).height(), picker->view()->sizeHintForIndex(
                                                                    picker->model()->index(0, 0)).height())
        << "every row is one line";
  }
  EXPECT_FALSE(holdsLineOrDirection(console.instancePickerFace()));
  for (const QString& text : everythingReadOf(picker)) {
    EXPECT_FALSE(holdsLineOrDirection(text)) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("<p"))) << "no markup is read: " << text.toStdString();
  }
  EXPECT_EQ(picker->accessibleDescription(), picker->itemText(0));
}

// A name of one letter with millions of combining marks: the closed picker
// shows the letter before the "…", not the "…" alone.
TEST(OutsideTextTest, AOneLetterNameWithMillionsOfMarksShowsItsLetterInThePicker) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::light, Language::english};
  testing::FakeCoreDelegate published;
  WrenfoldSkarnViewController console(nullptr, published.instances());
  testing::showPage(&console, 928, 700);
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() > 0; }));
  waitForGlobalQueue();
  testing::drainEvents();
  InstanceSnapshot instance;
  instance.clientName = "wrenfold";
  instance.instanceId = "marks-1";
  // As the service manager keeps it: its head of one character more than
  // is ever shown.
  instance.instanceName = leadingCharacters(QStringLiteral("a") + QString(5'000'000, QChar(0x0301)), shownCharacters + 1);
  instance.connectedAt = testing::fixedNow();
  instance.lastSeenAt = testing::fixedNow();
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(QList{instance})}});
  testing::drainEvents();
  const QString face = console.instancePickerFace();
  EXPECT_TRUE(face.startsWith(QLatin1Char('a'))) << "starts with U+" << std::hex << (face.isEmpty() ? 0 : face.front().unicode());
  EXPECT_TRUE(face.endsWith(QChar(0x2026)));
}

// A value from outside inside an alert's message (a path holding U+202E)
// shows its direction control written out; the message's own lines stay.
TEST(OutsideTextTest, AnAlertShowsADirectionControlInAValueWrittenOut) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  QWidget window;
  testing::showPage(&window, 800, 600);
  CustomAlert::showError("Title", QStringLiteral("Could not read /tmp/rlo-\u202Egnp.json\nSecond line"), &window);
  testing::drainEvents();
  auto* dialog = window.findChild<CustomAlertOverlay*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->messageLabel()->text(), "Could not read /tmp/rlo-\\u202egnp.json\nSecond line");
}

}  // namespace
}  // namespace orvanta
