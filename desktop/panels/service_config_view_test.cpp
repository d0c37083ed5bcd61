// The service address editor: how it rebuilds the address list from its
// controls, when Save is enabled, the port checks, and the centred port
// fields.

#include "panels/service_config_view.hpp"

#include "panels/centered_text_field.hpp"
#include "panels/check_box.hpp"
#include "panels/eliding_label.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/flat_button.hpp"
#include "ui/theme_manager.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// The border colour these tests expect on an invalid field under the dark theme the fixture sets.
// The dark case of the focus test below expects the same value.
const QColor errorBorder("#FFB4AB");
// A 30% opaque border, expected on a field that is neither being edited nor invalid (see the end
// of the editing-border test and the loopback field beside an invalid LAN field).
const QColor plainBorder = [] {
  QColor colour("#4A4A4A");
  colour.setAlphaF(0.3F);
  return colour;
}();

ListenAddress local(qint64 port, bool enabled = true) { return {"127.0.0.1", port, enabled}; }

// An editor with what it reports and how often Save was asked for.
class Editor {
public:
  // Each editor edits the service named "wrenfold" with default port 10086, which is why a fresh
  // field shows 10086. Its callbacks record each reported list and count Save requests. reported
  // and saves are declared before view, so they are constructed before view and exist whenever its
  // callbacks run.
  Editor(const ServiceConfig& saved, const QStringList& lanIPs = {})
      : view("wrenfold", "Wrenfold WebSocket", saved, lanIPs, 10086,
             [this](const ServiceConfig& config) { reported.push_back(config); }, [this] { ++saves; }) {}

  // Replaces a field's text as the user would in one edit: select all, then
  // paste the text (or delete for none).
  static void type(CenteredTextField* field, const QString& text) {
    // Focus comes first so that the key clicks below reach this field.
    field->setFocus();
    field->selectAll();
    // With the whole text selected, Backspace empties the field and Ctrl+V replaces it with the
    // clipboard text. The field goes from the old text to the new one in one step, without the
    // partial texts that typing key by key would pass through.
    if (text.isEmpty()) {
      QTest::keyClick(field, Qt::Key_Backspace);
    } else {
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    // Stops only this helper, not the calling test, when the text did not land. The caller's later
    // checks would otherwise test some other text.
    ASSERT_EQ(field->text(), text);
  }
  // The loopback field is the usual target, since it is always in use.
  void typeLocal(const QString& text) { type(view.localhostPortField(), text); }

  // Read from the button itself, so this checks what the user can click, not the view's flags.
  bool saveEnabled() const { return view.saveButton()->isEnabled(); }
  // The border is set on the rounded container around the field, not on the field.
  QColor borderOf(const CenteredTextField* field) const { return view.containerOf(field)->layerStyle().borderColor; }

  std::vector<ServiceConfig> reported;
  int saves = 0;
  ServiceConfigView view;
};

// Each test gets a temporary home and runs under the dark theme and English. The colour and text
// expectations below rely on both unless a test changes them.
class ServiceConfigViewTest : public ::testing::Test {
protected:
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
};

// ---- building ---------------------------------------------------------------------------

TEST_F(ServiceConfigViewTest, ShowsTheSavedListAndStartsUnchanged) {
  // The saved list puts a LAN entry first, disables the loopback entry, and lists the LAN
  // addresses in another order than the machine. The checks show that each control takes its value
  // by address, whatever the order or enabled flag.
  Editor editor(ServiceConfig{{{"10.0.0.7", 9001, false}, local(10090, false), {"192.168.1.20", 9002, true}}},
                {"192.168.1.20", "10.0.0.7"});
  // A disabled loopback entry sets the field's text all the same; only the ticks of LAN rows
  // follow the enabled flag.
  EXPECT_EQ(editor.view.localhostPortField()->text(), "10090") << "a disabled loopback entry still gives its port";
  EXPECT_TRUE(editor.view.lanIPCheckboxes().value("192.168.1.20")->isChecked());
  EXPECT_TRUE(editor.view.lanIPPortFields().value("192.168.1.20")->isEnabled());
  EXPECT_EQ(editor.view.lanIPPortFields().value("192.168.1.20")->text(), "9002");
  EXPECT_FALSE(editor.view.lanIPCheckboxes().value("10.0.0.7")->isChecked());
  // An unticked row's field is disabled but still shows its stored port.
  EXPECT_FALSE(editor.view.lanIPPortFields().value("10.0.0.7")->isEnabled());
  EXPECT_EQ(editor.view.lanIPPortFields().value("10.0.0.7")->text(), "9001");
  // Building the controls from the list is not an edit: nothing is reported and Save is off.
  EXPECT_FALSE(editor.view.hasChanges());
  EXPECT_FALSE(editor.saveEnabled());
  EXPECT_TRUE(editor.reported.empty()) << "an untouched editor reports nothing";

  // With an empty saved list, every field falls back to the default port.
  Editor fresh(ServiceConfig{}, {"10.0.0.7"});
  EXPECT_EQ(fresh.view.localhostPortField()->text(), "10086") << "the default port";
  EXPECT_EQ(fresh.view.lanIPPortFields().value("10.0.0.7")->text(), "10086");
}

// Without LAN addresses there is no LAN header and no LAN row.
TEST_F(ServiceConfigViewTest, WithoutLanAddressesOnlyTheLoopbackRowAndSave) {
  Editor editor(ServiceConfig{{local(10086)}});
  EXPECT_TRUE(editor.view.lanIPCheckboxes().isEmpty());
  int shownLabels = 0;
  for (const QLabel* label : editor.view.findChildren<QLabel*>()) shownLabels += label->isVisibleTo(&editor.view) ? 1 : 0;
  EXPECT_EQ(shownLabels, 1) << "the address only: no LAN header, no hint";
  EXPECT_EQ(editor.view.findChildren<CenteredTextField*>().size(), 1);
}

// ---- rebuilding the list (valid input) -------------------------------------------------------

TEST_F(ServiceConfigViewTest, EveryEditRebuildsTheListFromTheControls) {
  // Each case starts from a saved list and the machine's LAN addresses, makes one edit, and gives
  // the list the controls must then produce.
  struct Case {
    const char* name;
    ServiceConfig saved;
    QStringList lanIPs;
    std::function<void(Editor&)> edit;
    ServiceConfig expected;
    bool saveEnabled;
  };
  // Every case here changes the list, so Save ends enabled in each.
  const Case cases[] = {
      {"a disabled loopback entry becomes enabled, even typed back unchanged",
       ServiceConfig{{local(10086, false)}}, {}, [](Editor& e) { e.typeLocal("10086"); },
       ServiceConfig{{local(10086)}}, true},
      {"a new port", ServiceConfig{{local(10086)}}, {}, [](Editor& e) { e.typeLocal("9000"); },
       ServiceConfig{{local(9000)}}, true},
      {"a plus sign counts", ServiceConfig{{local(10086)}}, {}, [](Editor& e) { e.typeLocal("+8080"); },
       ServiceConfig{{local(8080)}}, true},
      {"a saved list with a LAN address first is reordered", ServiceConfig{{{"10.0.0.7", 9001, true}, local(10086)}},
       {"10.0.0.7"}, [](Editor& e) { e.typeLocal("10086"); },
       ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}}, true},
      {"an entry for an address the machine no longer has stays, after the machine's",
       ServiceConfig{{{"10.9.9.9", 9001, true}, local(10086)}}, {"10.0.0.7"}, [](Editor& e) { e.typeLocal("10086"); },
       ServiceConfig{{local(10086), {"10.9.9.9", 9001, true}}}, true},
      {"unticking an address the machine no longer has drops it",
       ServiceConfig{{local(10086), {"10.9.9.9", 9001, true}}}, {"10.0.0.7"},
       [](Editor& e) { QTest::mouseClick(e.view.lanIPCheckboxes().value("10.9.9.9"), Qt::LeftButton); },
       ServiceConfig{{local(10086)}}, true},
      {"ticking a LAN row adds it with its field's port", ServiceConfig{{local(10086)}}, {"192.168.1.20", "10.0.0.7"},
       [](Editor& e) { QTest::mouseClick(e.view.lanIPCheckboxes().value("10.0.0.7"), Qt::LeftButton); },
       ServiceConfig{{local(10086), {"10.0.0.7", 10086, true}}}, true},
      {"unticking drops it", ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}}, {"10.0.0.7"},
       [](Editor& e) { QTest::mouseClick(e.view.lanIPCheckboxes().value("10.0.0.7"), Qt::LeftButton); },
       ServiceConfig{{local(10086)}}, true},
      {"the same address twice: the second row's controls count", ServiceConfig{{local(10086)}},
       {"10.0.0.7", "10.0.0.7"},
       [](Editor& e) { QTest::mouseClick(e.view.lanIPCheckboxes().value("10.0.0.7"), Qt::LeftButton); },
       ServiceConfig{{local(10086), {"10.0.0.7", 10086, true}, {"10.0.0.7", 10086, true}}}, true},
      // An empty field asks for no entry, and is no error while another
      // field gives an address.
      {"emptying the loopback field keeps the ticked LAN rows", ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}},
       {"10.0.0.7"}, [](Editor& e) { e.typeLocal(""); }, ServiceConfig{{{"10.0.0.7", 9001, true}}}, true},
      {"an emptied ticked LAN field leaves its address out", ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}},
       {"10.0.0.7"}, [](Editor& e) { Editor::type(e.view.lanIPPortFields().value("10.0.0.7"), ""); },
       ServiceConfig{{local(10086)}}, true},
  };
  // Each case gets a new editor, so no edit leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor(c.saved, c.lanIPs);
    c.edit(editor);
    EXPECT_FALSE(editor.view.hasInvalidPort());
    // No field may show the error border after a valid edit.
    for (CenteredTextField* field : editor.view.findChildren<CenteredTextField*>()) {
      EXPECT_NE(editor.borderOf(field), errorBorder);
    }
    EXPECT_EQ(editor.view.config(), c.expected);
    // The list is reported at least once, and the last report equals config().
    ASSERT_FALSE(editor.reported.empty());
    EXPECT_EQ(editor.reported.back(), c.expected);
    EXPECT_EQ(editor.saveEnabled(), c.saveEnabled);
  }
}

TEST_F(ServiceConfigViewTest, UntickingDisablesTheFieldAndTickingEnablesIt) {
  Editor editor(ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}}, {"10.0.0.7"});
  // Clicking the box of an address toggles whether its field is in use.
  CheckBox* box = editor.view.lanIPCheckboxes().value("10.0.0.7");
  CenteredTextField* field = editor.view.lanIPPortFields().value("10.0.0.7");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(field->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(field->isEnabled());
  // Ticking again gives back the entry with 9001: the field kept its text while disabled.
  EXPECT_EQ(editor.view.config(), (ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}}));
  EXPECT_FALSE(editor.saveEnabled()) << "back to the saved list";
}

// Save follows the difference from the saved list, not the mere fact that an edit happened.
TEST_F(ServiceConfigViewTest, TypingTheSavedValueBackDisablesSaveAgain) {
  Editor editor(ServiceConfig{{local(10086)}});
  editor.typeLocal("9000");
  EXPECT_TRUE(editor.saveEnabled());
  editor.typeLocal("10086");
  EXPECT_FALSE(editor.saveEnabled());
  EXPECT_FALSE(editor.view.hasChanges());
}

// The view only asks the page to save through its callback. resetButtonState is what makes the
// current list the saved one, and the test calls it as the page would.
TEST_F(ServiceConfigViewTest, SaveAsksThePageAndTheResetMakesTheListTheSavedOne) {
  Editor editor(ServiceConfig{{local(10086)}});
  editor.typeLocal("9000");
  QTest::mouseClick(editor.view.saveButton(), Qt::LeftButton);
  EXPECT_EQ(editor.saves, 1);
  editor.view.resetButtonState();
  EXPECT_EQ(editor.view.initialConfig(), (ServiceConfig{{local(9000)}}));
  EXPECT_FALSE(editor.saveEnabled());
  QTest::mouseClick(editor.view.saveButton(), Qt::LeftButton);
  // The click reaches the button, but a disabled button does not call back.
  EXPECT_EQ(editor.saves, 1) << "a disabled Save does nothing";
}

// ---- the port checks ------------------------------------------------------------------------------

TEST_F(ServiceConfigViewTest, PortsOutsideOneTo65535AreRefused) {
  // Refused: zero and values over 65535, a sign with no digits, two signs, a space on either side,
  // non-ASCII digits, and a number beyond the signed 64-bit range.
  const char* refused[] = {"0", "-1", "80a", "70000", "65536", " 8080", "8080 ", "+", "-", "+-1", "９０００",
                           "99999999999999999999"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    Editor editor(ServiceConfig{{local(10086)}});
    editor.typeLocal(QString::fromUtf8(text));
    EXPECT_TRUE(editor.view.hasInvalidPort());
    EXPECT_EQ(editor.borderOf(editor.view.localhostPortField()), errorBorder);
    EXPECT_FALSE(editor.saveEnabled());
    // An invalid field stops the report of the list, not just Save.
    EXPECT_TRUE(editor.reported.empty()) << "an invalid list is not handed to the page";
  }
  // Taken as the number they write, and shown as it is stored once the
  // editing ends (Return saves) or Save is pressed.
  const std::pair<const char*, qint64> accepted[] = {{"1", 1}, {"65535", 65535}, {"+8080", 8080}, {"0080", 80},
                                                     {"+23193", 23193}};
  for (const auto& [text, port] : accepted) {
    // Each accepted text is checked twice: once ending with Return in the field, once with a click
    // on Save.
    for (const bool byReturn : {true, false}) {
      SCOPED_TRACE(std::string(text) + (byReturn ? ", Return" : ", Save"));
      Editor editor(ServiceConfig{{local(10086)}});
      editor.typeLocal(text);
      EXPECT_FALSE(editor.view.hasInvalidPort());
      EXPECT_EQ(editor.view.config(), (ServiceConfig{{local(port)}}));
      EXPECT_TRUE(editor.saveEnabled());
      // Return in a valid field counts as a Save, as saves == 1 below shows.
      if (byReturn) {
        QTest::keyClick(editor.view.localhostPortField(), Qt::Key_Return);
      } else {
        QTest::mouseClick(editor.view.saveButton(), Qt::LeftButton);
      }
      EXPECT_EQ(editor.saves, 1);
      // After the save, the field shows the stored number, for example "0080" becomes "80".
      EXPECT_EQ(editor.view.localhostPortField()->text(), QString::number(port));
      EXPECT_EQ(editor.view.config(), (ServiceConfig{{local(port)}}));
    }
  }
}

// A refused port is told in words below the rows, not by the border alone,
// in the loopback field and in a ticked LAN field, in both languages; the
// text goes once the port is valid.
TEST_F(ServiceConfigViewTest, ARefusedPortIsToldInWords) {
  // isVisible is true only for shown windows, which is why each editor below is resized and shown.
  const auto shownTexts = [](const ServiceConfigView& view) {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      if (label->isVisible()) texts.append(label->text());
    }
    return texts;
  };
  // The expected hint for an invalid port, in each language the test covers.
  const struct {
    Language language;
    QString text;
  } languages[] = {{Language::english, "A port is a number from 1 to 65535, written in digits."},
                   {Language::chinese, QString::fromUtf8("端口必须是 1 到 65535 之间的数字。")}};
  for (const auto& [language, text] : languages) {
    // This inner scope switches the language for the rest of this iteration.
    const testing::AppearanceScope scope(AppTheme::dark, language);
    for (const char* refused : {"0", "70000", "80a"}) {
      for (const bool inLanField : {false, true}) {
        SCOPED_TRACE(std::string(refused) + (inLanField ? " in a LAN field" : " in the loopback field"));
        Editor editor(ServiceConfig{{local(10086)}}, {"10.0.0.7"});
        editor.view.resize(600, 400);
        editor.view.show();
        CenteredTextField* field = editor.view.localhostPortField();
        if (inLanField) {
          // The LAN row is ticked first, because the field of an unticked row is not in use and
          // would not be checked.
          QTest::mouseClick(editor.view.lanIPCheckboxes().value("10.0.0.7"), Qt::LeftButton);
          field = editor.view.lanIPPortFields().value("10.0.0.7");
        }
        Editor::type(field, refused);
        EXPECT_TRUE(shownTexts(editor.view).contains(text)) << shownTexts(editor.view).join(" | ").toStdString();
        // A valid port in the same field removes the hint.
        Editor::type(field, "9000");
        EXPECT_FALSE(shownTexts(editor.view).contains(text));
      }
    }
  }
}

TEST_F(ServiceConfigViewTest, ALanFieldWhoseBoxIsNotTickedLooksDisabled) {
  Editor editor(ServiceConfig{{local(10086)}}, {"10.0.0.7"});
  CheckBox* box = editor.view.lanIPCheckboxes().value("10.0.0.7");
  CenteredTextField* lan = editor.view.lanIPPortFields().value("10.0.0.7");
  CenteredTextField* loopback = editor.view.localhostPortField();
  // Reads the text colour of the palette group the field draws in: Disabled while its box is
  // unticked.
  const auto shownText = [](const CenteredTextField* field) {
    return field->palette().color(field->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  };
  // The fill of the field's rounded container.
  const auto fill = [&](const CenteredTextField* field) {
    return editor.view.containerOf(field)->layerStyle().background;
  };
  // Dimmed text: this colour at half opacity.
  QColor dimmedText("#C9C5C4");
  dimmedText.setAlphaF(0.5F);

  ASSERT_FALSE(lan->isEnabled());
  EXPECT_EQ(shownText(lan), dimmedText);
  EXPECT_NE(shownText(lan), shownText(loopback));
  // The unticked row's container is fainter than the loopback field's, in both fill and border.
  EXPECT_LT(fill(lan).alphaF(), fill(loopback).alphaF());
  EXPECT_LT(editor.borderOf(lan).alphaF(), editor.borderOf(loopback).alphaF());

  // Once ticked, the LAN field looks exactly like the loopback field.
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(lan->isEnabled());
  EXPECT_EQ(shownText(lan), shownText(loopback));
  EXPECT_EQ(fill(lan), fill(loopback));
  EXPECT_EQ(editor.borderOf(lan), editor.borderOf(loopback));

  QTest::mouseClick(box, Qt::LeftButton);
  // refreshLook must keep the dimmed look, so the page's later recolouring cannot undo it.
  editor.view.refreshLook();
  EXPECT_EQ(shownText(lan), dimmedText) << "also after the page's recolouring";
}

// A Save that was stored but could not be applied keeps Save on, so the same list can be tried
// again.
TEST_F(ServiceConfigViewTest, AfterAFailedApplySaveStaysAvailableForTheSameList) {
  Editor editor(ServiceConfig{{local(10086)}});
  editor.typeLocal("23088");
  QTest::mouseClick(editor.view.saveButton(), Qt::LeftButton);
  ASSERT_EQ(editor.saves, 1);
  editor.view.resetButtonState();
  // The page marks the saved list as not applied, after resetting the button state.
  editor.view.setApplyPending(true);
  EXPECT_EQ(editor.view.initialConfig(), (ServiceConfig{{local(23088)}})) << "it was stored";
  EXPECT_TRUE(editor.view.isApplyPending());
  EXPECT_TRUE(editor.saveEnabled());

  // Typing the saved value again keeps Save on while the apply is pending.
  editor.typeLocal("23088");
  EXPECT_TRUE(editor.saveEnabled()) << "the same value again";
  // 230880 is over 65535, and an invalid field turns Save off even while an apply is pending.
  editor.typeLocal("230880");
  EXPECT_FALSE(editor.saveEnabled()) << "never for an invalid field";
  // 10086 now differs from the saved 23088, so Save is on as for any change.
  editor.typeLocal("10086");
  EXPECT_TRUE(editor.saveEnabled()) << "the earlier value too";
  editor.typeLocal("23088");
  QTest::mouseClick(editor.view.saveButton(), Qt::LeftButton);
  EXPECT_EQ(editor.saves, 2);

  // A reset clears the pending flag, so Save goes off again for the unchanged list.
  editor.view.resetButtonState();
  EXPECT_FALSE(editor.view.isApplyPending());
  EXPECT_FALSE(editor.saveEnabled()) << "applied at last";
}

// A ticked LAN field with an invalid port blocks Save, and unticking takes it out of the checks.
TEST_F(ServiceConfigViewTest, AnInvalidTickedLanFieldKeepsSaveDisabledUntilUnticked) {
  Editor editor(ServiceConfig{{local(10086)}}, {"10.0.0.7"});
  CheckBox* box = editor.view.lanIPCheckboxes().value("10.0.0.7");
  CenteredTextField* field = editor.view.lanIPPortFields().value("10.0.0.7");
  QTest::mouseClick(box, Qt::LeftButton);
  Editor::type(field, "70000");
  EXPECT_FALSE(editor.saveEnabled());
  EXPECT_EQ(editor.borderOf(field), errorBorder);
  // Only the invalid field gets the error border; the loopback field keeps the plain one.
  EXPECT_EQ(editor.borderOf(editor.view.localhostPortField()), plainBorder);

  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(editor.view.hasInvalidPort()) << "a field not in use is not checked";
  EXPECT_NE(editor.borderOf(field), errorBorder);
  // Unticking also drops the row from the list, which is then back to the saved one.
  EXPECT_FALSE(editor.saveEnabled()) << "back to the saved list";
  editor.typeLocal("9000");
  EXPECT_TRUE(editor.saveEnabled());
}

// Fields that give no address at all would have the core listen on its
// default address: the editor takes that as invalid input.
TEST_F(ServiceConfigViewTest, FieldsThatGiveNoAddressAreInvalidAndSaySo) {
  // errorFields names the fields that must show the error border for the missing address.
  struct Case {
    const char* name;
    ServiceConfig saved;
    QStringList lanIPs;
    std::function<void(Editor&)> edit;
    QStringList errorFields;  // "127.0.0.1" for the loopback field, else the LAN address
  };
  // Each case ends with every field in use empty, so the controls give no address.
  const Case cases[] = {
      {"the loopback field emptied, no LAN row", ServiceConfig{{local(10086)}}, {},
       [](Editor& e) { e.typeLocal(""); }, {"127.0.0.1"}},
      {"the loopback field emptied, no LAN row ticked", ServiceConfig{{local(10086)}}, {"10.0.0.7"},
       [](Editor& e) { e.typeLocal(""); }, {"127.0.0.1"}},
      {"the last ticked LAN row unticked", ServiceConfig{{{"10.0.0.7", 9001, true}}}, {"10.0.0.7"},
       [](Editor& e) {
         // The loopback field is emptied first; unticking the last LAN row then leaves no address
         // at all.
         e.typeLocal("");
         QTest::mouseClick(e.view.lanIPCheckboxes().value("10.0.0.7"), Qt::LeftButton);
       },
       {"127.0.0.1"}},
      {"a ticked LAN row emptied as well", ServiceConfig{{local(10086), {"10.0.0.7", 9001, true}}}, {"10.0.0.7"},
       [](Editor& e) {
         // Both fields in use are emptied, so both are marked.
         e.typeLocal("");
         Editor::type(e.view.lanIPPortFields().value("10.0.0.7"), "");
       },
       {"127.0.0.1", "10.0.0.7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor editor(c.saved, c.lanIPs);
    editor.view.resize(600, 400);
    editor.view.show();
    c.edit(editor);
    // No address is its own error: every port is valid, yet the input is invalid and Save stays
    // off.
    EXPECT_TRUE(editor.view.needsAddress());
    EXPECT_TRUE(editor.view.hasInvalidInput());
    EXPECT_FALSE(editor.view.hasInvalidPort()) << "every port given is valid";
    EXPECT_FALSE(editor.saveEnabled());
    // Edits made before the list became empty may have been reported; none of those reports is an
    // empty list.
    for (const ServiceConfig& reported : editor.reported) EXPECT_FALSE(reported.addresses.isEmpty());
    // Only empty fields that are in use are marked. In the unticking case the LAN field is not in
    // use and shows no error border.
    EXPECT_EQ(editor.borderOf(editor.view.localhostPortField()) == errorBorder,
              c.errorFields.contains("127.0.0.1"));
    for (const QString& ip : c.lanIPs) {
      EXPECT_EQ(editor.borderOf(editor.view.lanIPPortFields().value(ip)) == errorBorder, c.errorFields.contains(ip))
          << ip.toStdString();
    }
    ASSERT_NE(editor.view.inputHint(), nullptr);
    EXPECT_TRUE(editor.view.inputHint()->isVisible());
    EXPECT_EQ(editor.view.inputHint()->text(), "A service needs an address: enter a port or tick a LAN address.");

    // One port is enough.
    editor.typeLocal("9000");
    EXPECT_FALSE(editor.view.hasInvalidInput());
    EXPECT_FALSE(editor.view.inputHint()->isVisible());
    EXPECT_NE(editor.borderOf(editor.view.localhostPortField()), errorBorder);
    EXPECT_TRUE(editor.saveEnabled());
    ASSERT_FALSE(editor.reported.empty());
    EXPECT_EQ(editor.reported.back().addresses.value(0), local(9000));
  }
}

// The language changes while the hint is shown; refreshLook must rewrite the hint in the new
// language.
TEST_F(ServiceConfigViewTest, TheAddressHintFollowsTheLanguage) {
  Editor editor(ServiceConfig{{local(10086)}});
  editor.typeLocal("");
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  editor.view.refreshLook();
  EXPECT_EQ(editor.view.inputHint()->text(), QString::fromUtf8("服务至少需要一个地址：请填写端口或勾选局域网地址。"));
}

// A stored LAN address the machine no longer has: its row is listed after
// the machine's, ticked as stored and marked, so that it can be unticked.
TEST_F(ServiceConfigViewTest, AStoredAddressTheMachineNoLongerHasIsListedAndMarked) {
  struct Case {
    const char* name;
    QStringList lanIPs;
  };
  // Once beside a machine address and once on a machine with no LAN address at all.
  for (const Case& c : {Case{"beside the machine's addresses", {"10.0.0.7"}}, Case{"on a machine without any", {}}}) {
    SCOPED_TRACE(c.name);
    // Stored entries for addresses the machine lacks: one enabled, one disabled. Both must be
    // listed after the machine's own addresses, in stored order.
    Editor editor(ServiceConfig{{{"203.0.113.9", 9001, true}, local(10086), {"198.51.100.4", 9002, false}}},
                  c.lanIPs);
    editor.view.resize(700, 500);
    editor.view.show();
    // Lets showing and layout settle before visibility is checked.
    testing::drainEvents();
    QStringList expectedRows = c.lanIPs;
    expectedRows << "203.0.113.9" << "198.51.100.4";
    EXPECT_EQ(editor.view.listedIPs(), expectedRows);
    // The machine's own addresses carry no mark.
    for (const QString& ip : c.lanIPs) EXPECT_EQ(editor.view.missingMark(ip), nullptr);

    CheckBox* gone = editor.view.lanIPCheckboxes().value("203.0.113.9");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->isChecked());
    EXPECT_EQ(editor.view.lanIPPortFields().value("203.0.113.9")->text(), "9001");
    ASSERT_NE(editor.view.missingMark("203.0.113.9"), nullptr);
    EXPECT_TRUE(editor.view.missingMark("203.0.113.9")->isVisible());
    EXPECT_EQ(editor.view.missingMark("203.0.113.9")->text(), "Not on this machine");
    // A disabled stored entry is listed, but unticked.
    EXPECT_FALSE(editor.view.lanIPCheckboxes().value("198.51.100.4")->isChecked()) << "stored disabled";
    EXPECT_FALSE(editor.saveEnabled());

    // Unticking the missing address drops it from the list, disables its field and enables Save.
    QTest::mouseClick(gone, Qt::LeftButton);
    EXPECT_EQ(editor.view.config(), (ServiceConfig{{local(10086)}}));
    EXPECT_TRUE(editor.saveEnabled());
    EXPECT_FALSE(editor.view.lanIPPortFields().value("203.0.113.9")->isEnabled());
  }
  // The mark is written in the language in force when the editor is built.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  Editor chinese(ServiceConfig{{{"203.0.113.9", 9001, true}}});
  EXPECT_EQ(chinese.view.missingMark("203.0.113.9")->text(), QString::fromUtf8("本机已无此地址"));
}

// A stored address is outside text: the page shows it by the rule the
// alerts quote it by, its line breaks, direction controls and invisible
// characters written out.
TEST_F(ServiceConfigViewTest, AStoredAddressIsShownByTheRuleForOutsideText) {
  // A stored address holding a zero-width space, a line break and a right-to-left override.
  const QString stored = QStringLiteral("10.0.0.\u200B7\n\u202E1");
  Editor editor(ServiceConfig{{{stored, 9001, true}, local(10086)}});
  editor.view.resize(700, 500);
  editor.view.show();
  testing::drainEvents();
  QStringList texts;
  const ElidingLabel* shown = nullptr;
  // The loop keeps the last ElidingLabel among the view's labels; it is the one showing the stored
  // address.
  for (const QLabel* label : editor.view.findChildren<QLabel*>()) {
    texts.append(label->text());
    if (const auto* eliding = qobject_cast<const ElidingLabel*>(label)) shown = eliding;
  }
  // No label shows the raw text.
  EXPECT_FALSE(texts.contains(stored)) << texts.join(" | ").toStdString();
  ASSERT_NE(shown, nullptr);
  // Each such character is written out as an escape with lowercase hex, and the line break as \n.
  EXPECT_EQ(shown->fullText(), "10.0.0.\\u200b7\\n\\u202e1");
  // If the label is too narrow, the text ends in an ellipsis instead of being cut silently.
  EXPECT_TRUE(shown->text() == shown->fullText() || shown->text().endsWith(QChar(0x2026))) << "cut visibly, if at all";
}

// An invalid field that has focus shows its error border around the focus
// ring: the two are told apart while typing.
TEST_F(ServiceConfigViewTest, AnInvalidFieldShowsItsErrorBorderWhileItHasFocus) {
  // A tolerance of 12 on each channel allows for blending at the drawn edges.
  const auto near = [](QColor seen, QColor wanted) {
    return std::abs(seen.red() - wanted.red()) <= 12 && std::abs(seen.green() - wanted.green()) <= 12 &&
           std::abs(seen.blue() - wanted.blue()) <= 12;
  };
  struct Case {
    AppTheme theme;
    QColor error;
    QColor accent;
  };
  // For each theme, the error colour and the focus accent that the grabbed pixels must show.
  for (const Case& c : {Case{AppTheme::dark, QColor("#FFB4AB"), QColor("#FF8A6B")},
                        Case{AppTheme::light, QColor("#DC2626"), QColor("#F5451E")}}) {
    SCOPED_TRACE(rawValue(c.theme).toStdString());
    ThemeManager::shared().setUserTheme(c.theme);
    // "0" and "210870" are invalid ports; an empty loopback field with no LAN row gives no
    // address; "+21095" is valid.
    for (const char* text : {"0", "210870", "", "+21095"}) {
      SCOPED_TRACE(text);
      const bool valid = QString::fromUtf8(text) == "+21095";
      Editor editor(ServiceConfig{{local(10086)}});
      editor.view.resize(600, 300);
      editor.view.show();
      editor.view.activateWindow();
      editor.typeLocal(QString::fromUtf8(text));
      CenteredTextField* field = editor.view.localhostPortField();
      // Focus by Tab, so the field draws the keyboard focus ring.
      field->setFocus(Qt::TabFocusReason);
      testing::drainEvents();
      ASSERT_TRUE(field->hasFocus());
      ASSERT_EQ(editor.view.hasInvalidInput(), !valid);
      // A grab of the field's container, so its border is in the image.
      const QImage image = editor.view.containerOf(field)->grab().toImage();
      const int middle = image.height() / 2;
      if (valid) {
        EXPECT_FALSE(near(image.pixelColor(0, middle), c.error)) << "a valid port looks different";
        continue;
      }
      // The two outermost columns on each side, and the top row in the middle, must show the error
      // colour.
      for (const int x : {0, 1, image.width() - 1, image.width() - 2}) {
        EXPECT_TRUE(near(image.pixelColor(x, middle), c.error))
            << "x " << x << ": " << image.pixelColor(x, middle).name().toStdString();
      }
      EXPECT_TRUE(near(image.pixelColor(middle, 0), c.error)) << image.pixelColor(middle, 0).name().toStdString();
      // Three pixels in, the focus ring's accent shows, so the error border lies outside the ring.
      EXPECT_TRUE(near(image.pixelColor(3, middle), c.accent))
          << "the focus ring inside it: " << image.pixelColor(3, middle).name().toStdString();
    }
  }
}

// The list is held back while the field is invalid and reported again once it is fixed.
TEST_F(ServiceConfigViewTest, FixingTheFieldReportsTheListAgain) {
  Editor editor(ServiceConfig{{local(10086)}});
  editor.typeLocal("70000");
  ASSERT_TRUE(editor.reported.empty());
  editor.typeLocal("7000");
  ASSERT_FALSE(editor.reported.empty());
  EXPECT_EQ(editor.reported.back(), (ServiceConfig{{local(7000)}}));
  EXPECT_TRUE(editor.saveEnabled());
}

// parsePort accepts any signed 64-bit value; the 1 to 65535 range is checked only by isValidPort.
TEST_F(ServiceConfigViewTest, ParsingFollowsTheSignedDecimalRule) {
  EXPECT_EQ(ServiceConfigView::parsePort("+8080"), 8080);
  EXPECT_EQ(ServiceConfigView::parsePort("-5"), -5);
  // The largest signed 64-bit value parses, and one more does not.
  EXPECT_EQ(ServiceConfigView::parsePort("9223372036854775807"), 9223372036854775807LL);
  EXPECT_EQ(ServiceConfigView::parsePort("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ServiceConfigView::parsePort("1 "), std::nullopt);
  EXPECT_EQ(ServiceConfigView::parsePort("+-1"), std::nullopt);
  EXPECT_EQ(ServiceConfigView::parsePort("--1"), std::nullopt);
  EXPECT_EQ(ServiceConfigView::parsePort(""), std::nullopt);
}

// ---- looks that follow the state -----------------------------------------------------------------------

TEST_F(ServiceConfigViewTest, EditingBordersAndTheSaveButtonsLook) {
  // With 1008 saved, adding a 6 at the end gives 10086, which differs from the saved port.
  Editor editor(ServiceConfig{{local(1008)}});
  testing::drainEvents();
  CenteredTextField* field = editor.view.localhostPortField();
  QColor accentHalf("#FF8A6B");
  accentHalf.setAlphaF(0.5F);
  // Typing one key in the field starts an edit.
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClick(field, Qt::Key_6);
  // A field being edited shows the accent at half opacity.
  EXPECT_EQ(editor.borderOf(field), accentHalf) << "while edited";
  // Emitting editingFinished ends the edit and brings back the plain border.
  emit field->editingFinished();
  EXPECT_EQ(editor.borderOf(field), plainBorder) << "when editing ends";
  // With Save enabled, its title is white and reads "Save".
  EXPECT_EQ(editor.view.saveButton()->titleColor(), QColor(Qt::white));
  EXPECT_EQ(editor.view.saveButton()->text(), "Save");

  // Typing the saved value back disables Save, and its title turns dimmed at half opacity.
  editor.typeLocal("1008");
  QColor dimmed("#C9C5C4");
  dimmed.setAlphaF(0.5F);
  EXPECT_EQ(editor.view.saveButton()->titleColor(), dimmed);
}

// Save paints itself; reached from the keyboard it shows the focus ring like
// every other button, in both themes.
TEST_F(ServiceConfigViewTest, SaveReachedFromTheKeyboardShowsItsFocusRing) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    ThemeManager::shared().setUserTheme(theme);
    Editor editor(ServiceConfig{{local(10086)}});
    editor.view.resize(600, 300);
    editor.view.show();
    editor.typeLocal("9000");
    ASSERT_TRUE(editor.saveEnabled());
    FlatButton* save = editor.view.saveButton();
    // Focus goes to the field first, to grab a picture of Save without focus.
    editor.view.localhostPortField()->setFocus(Qt::OtherFocusReason);
    testing::drainEvents();
    const QImage unfocused = save->grab().toImage();
    save->setFocus(Qt::TabFocusReason);
    testing::drainEvents();
    // More than 100 pixels must differ by over 24 once Save has keyboard focus.
    EXPECT_GT(testing::differingPixels(unfocused, save->grab().toImage(), 24), 100) << rawValue(theme).toStdString();
  }
}

// ---- the centred field ------------------------------------------------------------------------------------

TEST(CenteredTextFieldTest, TextSitsEightInAndCentredOnItsHeight) {
  // textRect takes the field's size, the measured text height and the rectangle it inherits.
  const QRectF inherited(2, 1, 116, 38);
  // Width 120 less 8 on each side gives x 8 and width 104. The height 18 is centred in 40, so its
  // top is (40 - 18) / 2 = 11.
  EXPECT_EQ(CenteredTextField::textRect({120, 40}, 18, inherited), QRectF(8, 11, 104, 18));
  // With a height of 0, the inherited top 1 and height 38 are kept, still 8 in on each side.
  EXPECT_EQ(CenteredTextField::textRect({120, 40}, 0, inherited), QRectF(8, 1, 104, 38))
      << "no height measured: the inherited top and height";

  // The same rule on a real field, with a real font and text.
  CenteredTextField field;
  field.setFont(systemFont(14, FontWeight::medium));
  field.resize(120, 40);
  field.setText("10086");
  const qreal height = QFontMetricsF(field.font()).height();
  const QRectF used = field.currentTextRect();
  EXPECT_EQ(used.left(), 8);
  EXPECT_EQ(used.right(), 112);
  EXPECT_NEAR(used.center().y(), 20, 1.0);
  // Centred on 20 within a pixel, and as tall as the font within 1.5 pixels.
  EXPECT_NEAR(used.height(), height, 1.5) << "whole pixels around the text's height";
}

}  // namespace
}  // namespace orvanta
