// Text from outside (an extension's client name, version, instance name and
// id) is shown as it is, never read as markup, never as a line or a
// direction of its own, never as nothing, and never heavier than a plain
// text: on the instances page's cards, pills and tooltips, in the Wrenfold
// console's instance picker, and in what assistive technology reads of them.

#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/custom_alert.hpp"
#include "panels/eliding_label.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/global_queue.hpp"
#include "platform/notification_center.hpp"
#include "testing/accessibility_events.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"
#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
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
  const QStringList ids{"rlo-\\u202egnp.exe", "\\u202ex\\r\\ny"};
  for (int row = 0; row < picker->count(); ++row) {
    EXPECT_FALSE(holdsLineOrDirection(picker->itemText(row))) << row;
    // The tooltip's two lines are the program's: the row, and the id.
    const QStringList tip = shownToolTip(picker->itemData(row, Qt::ToolTipRole).toString()).split('\n');
    EXPECT_EQ(tip, QStringList({picker->itemText(row), "ID: " + ids[row]})) << row;
    for (const QString& line : tip) EXPECT_FALSE(holdsLineOrDirection(line)) << row;
    const QModelIndex index = picker->model()->index(row, 0);
    EXPECT_EQ(picker->view()->sizeHintForIndex(index).height(), picker->view()->sizeHintForIndex(
                                                                    picker->model()->index(0, 0)).height())
        << "every row is one line";
  }
  EXPECT_FALSE(holdsLineOrDirection(console.instancePickerFace()));
  EXPECT_EQ(testing::hoveredToolTip(picker), picker->itemData(0, Qt::ToolTipRole).toString());
  for (const QString& text : everythingReadOf(picker).mid(1)) {
    EXPECT_FALSE(holdsLineOrDirection(text)) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("<p"))) << "no markup is read: " << text.toStdString();
  }
  EXPECT_EQ(picker->accessibleDescription(), readText(picker->itemText(0)));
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
  instance.instanceName = keptCharacters(QStringLiteral("a") + QString(5'000'000, QChar(0x0301)), shownCharacters + 1);
  instance.connectedAt = testing::fixedNow();
  instance.lastSeenAt = testing::fixedNow();
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(QList{instance})}});
  testing::drainEvents();
  const QString face = console.instancePickerFace();
  EXPECT_TRUE(face.startsWith(QLatin1Char('a'))) << "starts with U+" << std::hex << (face.isEmpty() ? 0 : face.front().unicode());
  EXPECT_TRUE(face.endsWith(QChar(0x2026)) || face.endsWith(QStringLiteral(" marks)"))) << face.toStdString();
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

// ---- invisible, look-alike and heavy text ----------------------------------------------------

// The instances page and the Wrenfold console, shown, with the instance list
// a test posts.
class OutsideTextViewsTest : public ::testing::Test {
protected:
  void SetUp() override {
    panel.setClock(testing::fixedNow);
    testing::showPage(&panel, 1000, 700);
    testing::showPage(&console, 928, 700);
    ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() > 0; }));
    waitForGlobalQueue();
    testing::drainEvents();
  }

  void post(const QList<InstanceSnapshot>& instances) {
    NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                             {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
    testing::drainEvents();
  }

  static InstanceSnapshot wrenfold(const QString& id, std::optional<QString> name = std::nullopt) {
    InstanceSnapshot instance;
    instance.clientName = "wrenfold";
    instance.instanceId = id;
    instance.instanceName = std::move(name);
    instance.clientVersion = "1.0";
    instance.connectedAt = testing::fixedNow().addSecs(-60);
    instance.lastSeenAt = testing::fixedNow();
    return instance;
  }

  QList<QWidget*> cards() const { return panel.gridView()->findChildren<QWidget*>(QStringLiteral("instanceCard")); }
  QComboBox* picker() const { return console.instancePopup(); }
  QStringList rows() const {
    QStringList rows;
    for (int row = 0; row < picker()->count(); ++row) rows.append(picker()->itemText(row));
    return rows;
  }
  QString rowToolTip(int row) const { return shownToolTip(picker()->itemData(row, Qt::ToolTipRole).toString()); }
  // What assistive technology reads of the picker's open list, row by row.
  QStringList rowsRead() const {
    QStringList read;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picker()->view());
    for (int index = 0; list != nullptr && index < list->childCount(); ++index) {
      if (QAccessibleInterface* row = list->child(index)) read.append(row->text(QAccessible::Name));
    }
    return read;
  }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  // Accessibility switched on, as a screen reader does: the picker's list
  // then tells its description when its rows change.
  testing::AccessibilityEvents accessibility;
  testing::FakeCoreDelegate published;
  InstancesPanelViewController panel{nullptr, published.instances()};
  WrenfoldSkarnViewController console{nullptr, published.instances()};
};

// A format character anywhere in a text read.
bool holdsAFormatCharacter(const QString& text) {
  const QList<uint> codePoints = text.toUcs4();
  return std::any_of(codePoints.begin(), codePoints.end(),
                     [](uint c) { return QChar::category(char32_t(c)) == QChar::Other_Format; });
}

// Two instances whose ids differ only by a character that shows as nothing
// read apart on the cards (the id pill, its tooltip, what assistive
// technology reads of the card and the pill) and in the picker (its rows,
// their tooltips and what is read of them); nothing read holds the
// character itself.
TEST_F(OutsideTextViewsTest, IdsThatDifferOnlyByAnInvisibleCharacterReadApart) {
  const struct {
    const char* what;
    QChar invisible;
    const char* escape;
  } cases[] = {
      {"zero width space", QChar(0x200B), "\\u200b"},
      {"word joiner", QChar(0x2060), "\\u2060"},
      {"byte order mark", QChar(0xFEFF), "\\ufeff"},
      {"Arabic letter mark", QChar(0x061C), "\\u061c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString forged = QStringLiteral("wf-") + c.invisible + QStringLiteral("main");
    const QString written = QStringLiteral("wf-") + QLatin1String(c.escape) + QStringLiteral("main");
    post({wrenfold("wf-main"), wrenfold(forged)});

    const QList<QWidget*> shown = cards();
    ASSERT_EQ(shown.size(), 2);
    QStringList idPills;
    QStringList cardNames;
    for (QWidget* card : shown) {
      const auto* pill = qobject_cast<ElidingLabel*>(labelIn(card, "idPill", "pillValue"));
      ASSERT_NE(pill, nullptr);
      idPills.append(pill->fullText());
      cardNames.append(card->accessibleName());
      QList<QWidget*> widgets = card->findChildren<QWidget*>();
      widgets.prepend(card);
      for (QWidget* widget : widgets) {
        for (const QString& text : everythingReadOf(widget)) {
          EXPECT_FALSE(holdsAFormatCharacter(text)) << widget->objectName().toStdString() << ": " << text.toStdString();
        }
      }
    }
    EXPECT_EQ(idPills, QStringList({"wf-main", written}));
    EXPECT_NE(cardNames[0], cardNames[1]);
    EXPECT_TRUE(cardNames[1].contains(written)) << cardNames[1].toStdString();

    const QStringList listed = rows();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0], "[wf-main...]");
    EXPECT_EQ(listed[1], "[" + written + "...]") << "its first 8 characters";
    EXPECT_NE(rowToolTip(0), rowToolTip(1));
    EXPECT_TRUE(rowToolTip(1).contains("ID: " + written)) << rowToolTip(1).toStdString();
    const QStringList read = rowsRead();
    ASSERT_EQ(read.size(), 2);
    EXPECT_NE(read[0], read[1]);
    for (const QString& text : listed + read + QStringList{rowToolTip(0), rowToolTip(1)}) {
      EXPECT_FALSE(holdsAFormatCharacter(text)) << text.toStdString();
    }
  }
}

// Instances of one name: the picker's rows name each one's id, and so does
// any row a name makes look like one of them (a joiner between its letters,
// a blank of another kind, or another's title copied with its id); so do
// ids that share the 8 characters an unnamed row shows. Every row's tooltip
// names the id.
TEST_F(OutsideTextViewsTest, InstancesOfOneNameGetRowsThatReadApart) {
  post({wrenfold("wf-a", "Twin"), wrenfold("wf-b", "Twin"), wrenfold("wf-c", QStringLiteral("Tw\u200Din")),
        wrenfold("wf-d", "[wf-a] Twin"), wrenfold("wf-e", "Solo"), wrenfold("tmp-1234aaaa"),
        wrenfold("tmp-1234bbbb"), wrenfold("wf-f", QStringLiteral("Two\u00A0twins")), wrenfold("wf-g", "Two twins")});
  const QStringList listed = rows();
  EXPECT_EQ(listed, QStringList({"[wf-a] Twin", "[wf-b] Twin", QStringLiteral("[wf-c] Tw\u200Din"),
                                 "[wf-d] [wf-a] Twin", "Solo", "[tmp-1234aaaa]", "[tmp-1234bbbb]",
                                 QStringLiteral("[wf-f] Two\u00A0twins"), "[wf-g] Two twins"}));
  QStringList looks;
  for (const QString& row : listed) looks.append(lookOf(row));
  looks.removeDuplicates();
  EXPECT_EQ(looks.size(), listed.size()) << "no two rows look alike";
  const QStringList ids = {"wf-a", "wf-b", "wf-c", "wf-d", "wf-e", "tmp-1234aaaa", "tmp-1234bbbb", "wf-f", "wf-g"};
  for (int row = 0; row < picker()->count(); ++row) {
    // (A tooltip's text reads a no-break space as a space.)
    EXPECT_TRUE(rowToolTip(row).startsWith(QString(listed[row]).replace(QChar(0xA0), QLatin1Char(' '))))
        << rowToolTip(row).toStdString();
    EXPECT_TRUE(rowToolTip(row).endsWith("ID: " + ids[row])) << rowToolTip(row).toStdString();
  }
  QStringList read = rowsRead();
  read.removeDuplicates();
  EXPECT_EQ(read.size(), listed.size()) << "assistive technology reads them apart too";
  // Two of one name alone: both rows name their ids; a name of its own
  // keeps its plain row.
  post({wrenfold("wf-a", "Twin"), wrenfold("wf-b", "Twin"), wrenfold("wf-e", "Solo")});
  EXPECT_EQ(rows(), QStringList({"[wf-a] Twin", "[wf-b] Twin", "Solo"}));
}

// A name of one letter with a million combining marks, as the service
// manager keeps it from the core's list: every view shows the letter with a
// few marks and the count of the rest, and what assistive technology reads
// is as short as a pill.
TEST_F(OutsideTextViewsTest, AMillionMarksAreShownWithinABound) {
  const QString million = QStringLiteral("a") + QString(1'000'000, QChar(0x0301));
  const QString expected = QStringLiteral("a") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                           QStringLiteral("\u2026(+999996 marks)");
  testing::FakeCore core;
  core.setInstancesJSON(R"([{"clientName":"wrenfold","instanceId":"marks-1","instanceName":")" + million.toUtf8() +
                        R"(","clientVersion":"1.0","capabilities":[],"connectedAt":"2026-03-01T14:05:09Z",)"
                        R"("lastSeenAt":"2026-03-01T14:05:09Z","isTemporary":false}])");
  TarnlinkCoreManager manager(core, [](const QStringList&) {});
  const QList<InstanceSnapshot> kept = manager.getConnectedInstances();
  ASSERT_EQ(kept.size(), 1);
  EXPECT_LE(kept[0].instanceName->size(), 64) << "the manager keeps no more than is shown";
  post(kept);

  ASSERT_EQ(rows(), QStringList{expected});
  EXPECT_EQ(console.instancePickerFace(), expected);
  EXPECT_EQ(rowToolTip(0), expected + "\nID: marks-1");
  ASSERT_EQ(cards().size(), 1);
  const auto* name = qobject_cast<ElidingLabel*>(labelIn(cards()[0], "namePill", "pillValue"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->fullText(), expected);
  EXPECT_EQ(name->text(), expected) << "it fits its pill";
  EXPECT_EQ(shownToolTip(testing::hoveredToolTip(const_cast<ElidingLabel*>(name))), expected);
  EXPECT_LE(cards()[0]->accessibleName().size(), readCharacters);
  for (const QString& read : rowsRead()) EXPECT_EQ(read, expected);
}

// What assistive technology reads of outside text is cut as a card's pill
// cuts it, at 44 characters: the card's name and description, every label
// on it, the picker's value and description and its rows. The whole text
// stays in the tooltips.
TEST_F(OutsideTextViewsTest, AssistiveTechnologyReadsNoMoreThanAPillShows) {
  const QString longName = QStringLiteral("Work profile ") + QString(2'000'000, QLatin1Char('w'));
  const QString longId = QStringLiteral("wf-") + QString(500, QLatin1Char('7'));
  InstanceSnapshot instance = wrenfold(longId, longName);
  instance.clientVersion = QString(300, QLatin1Char('9'));
  InstanceSnapshot twin = wrenfold(longId + "-2", longName);
  post({instance, twin});

  ASSERT_EQ(cards().size(), 2);
  for (QWidget* card : cards()) {
    QList<QWidget*> widgets = card->findChildren<QWidget*>();
    widgets.prepend(card);
    for (QWidget* widget : widgets) {
      QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
      ASSERT_NE(read, nullptr);
      EXPECT_LE(read->text(QAccessible::Name).size(), readCharacters) << widget->objectName().toStdString();
      EXPECT_LE(read->text(QAccessible::Description).size(), readCharacters) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(card->accessibleName().startsWith("wrenfold Work profile www")) << card->accessibleName().toStdString();
    EXPECT_TRUE(card->accessibleName().endsWith(QStringLiteral("\u2026, ACTIVE"))) << card->accessibleName().toStdString();
  }
  const auto* idPill = qobject_cast<ElidingLabel*>(labelIn(cards()[0], "idPill", "pillValue"));
  ASSERT_NE(idPill, nullptr);
  EXPECT_EQ(idPill->fullText(), longId.left(16) + "...");
  EXPECT_EQ(idPill->wholeText(), longId) << "the tooltip shows the whole id";
  EXPECT_EQ(shownToolTip(testing::hoveredToolTip(const_cast<ElidingLabel*>(idPill))).remove('\n'), longId);

  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(picker());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), "TARGET INSTANCE");
  EXPECT_EQ(face->text(QAccessible::Value), readText(picker()->currentText()));
  EXPECT_EQ(face->text(QAccessible::Value).size(), readCharacters);
  EXPECT_EQ(picker()->accessibleDescription(), face->text(QAccessible::Value));
  const QStringList read = rowsRead();
  ASSERT_EQ(read.size(), 2);
  for (const QString& row : read) {
    EXPECT_EQ(row.size(), readCharacters);
    EXPECT_TRUE(row.startsWith("[wf-777")) << "the twins' rows start with their ids: " << row.toStdString();
  }
  EXPECT_GT(picker()->itemText(0).size(), 4000) << "the row itself keeps the shown text";
}

}  // namespace
}  // namespace orvanta
