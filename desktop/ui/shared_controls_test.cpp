/*
 * Tests the shared controls on real widgets. For SegmentedControl it covers selection, reporting,
 * accessibility, renaming and theme restyling. For BrightScroller it covers knob geometry, width,
 * drawing, dragging and theme colour, and it also checks that the pass-through views let the mouse
 * through. The pixel tests compare a control switched to a theme with one built in that theme, so
 * any look left over from the first theme shows as differing pixels.
 */
#include "ui/bright_scroller.hpp"
#include "ui/palette.hpp"
#include "ui/passthrough_views.hpp"
#include "ui/segmented_control.hpp"

#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/accessibility_events.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"
#include "ui/design_system_v2.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

class SharedControlsTest : public ::testing::Test {
protected:
  // Constructed anew for every test, so each test runs in its own temporary home.
  testing::TempHome home;
};

// Three titles, so tests can reach the first, a middle and the last segment.
QStringList themeItems() { return {QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("Auto")}; }

TEST_F(SharedControlsTest, SegmentedControlStartsOnTheFirstSegment) {
  QObject target;
  SegmentedControl control(themeItems(), &target, [](SegmentedControl*) {});
  ASSERT_EQ(control.buttons().size(), 3);
  EXPECT_EQ(control.indexOfSelectedItem(), 0);
  EXPECT_EQ(control.titleOfSelectedItem(), QStringLiteral("Dark"));
  for (const FlatButton* button : control.buttons()) {
    // The height comes from setFixedHeight in setupButtons, so it holds before the control is
    // shown.
    EXPECT_EQ(button->height(), 32);
    EXPECT_EQ(button->font(), DSV2::fontLabelMd());
  }
}

TEST_F(SharedControlsTest, ClickSelectsTheSegmentBeforeTheActionHearsOfIt) {
  QObject target;
  std::vector<int> heard;
  SegmentedControl control(themeItems(), &target,
                           [&](SegmentedControl* sender) { heard.push_back(sender->indexOfSelectedItem()); });
  // Given a size and shown, so the mouse clicks land on laid-out buttons.
  control.resize(240, 32);
  control.show();
  QTest::mouseClick(control.buttons()[2], Qt::LeftButton);
  // A click on the segment already selected restyles and still reports.
  QTest::mouseClick(control.buttons()[2], Qt::LeftButton);
  QTest::mouseClick(control.buttons()[1], Qt::LeftButton);
  // Each entry is the index read inside the action, so 2, 2, 1 shows the selection changed before
  // the action ran, even on the repeated click.
  EXPECT_EQ(heard, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(control.indexOfSelectedItem(), 1);
  EXPECT_EQ(control.titleOfSelectedItem(), QStringLiteral("Light"));
}

TEST_F(SharedControlsTest, AssistiveTechnologyReadsTheSegmentsAsRadioButtonsWithTheSelectedOneChecked) {
  QObject target;
  std::vector<int> heard;
  SegmentedControl control(themeItems(), &target,
                           [&](SegmentedControl* sender) { heard.push_back(sender->indexOfSelectedItem()); });
  // selectItem calls no action, so heard stays empty until the press below.
  control.selectItem(1);
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    QAccessibleInterface* segment = testing::describedAs(control.buttons()[index]);
    EXPECT_EQ(segment->role(), QAccessible::RadioButton);
    EXPECT_EQ(segment->text(QAccessible::Name), themeItems()[index]);
    EXPECT_TRUE(segment->state().checkable);
    EXPECT_EQ(segment->state().checked, index == 1);
  }
  // Pressing a segment from assistive technology chooses it as a click does.
  QAccessibleActionInterface* press = testing::describedAs(control.buttons()[2])->actionInterface();
  ASSERT_NE(press, nullptr);
  // The press action clicks the button, so it goes through buttonClicked as a mouse click does.
  press->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(heard, std::vector<int>{2});
  EXPECT_TRUE(testing::describedAs(control.buttons()[2])->state().checked);
  EXPECT_FALSE(testing::describedAs(control.buttons()[1])->state().checked);
}

TEST_F(SharedControlsTest, WithoutALivingTargetAClickOnlySelects) {
  int calls = 0;
  SegmentedControl withoutTarget(themeItems(), nullptr, [&](SegmentedControl*) { ++calls; });
  withoutTarget.buttons()[1]->click();
  EXPECT_EQ(withoutTarget.indexOfSelectedItem(), 1);

  auto target = std::make_unique<QObject>();
  SegmentedControl control(themeItems(), target.get(), [&](SegmentedControl*) { ++calls; });
  // Destroying the target nulls the control's QPointer, so the later click also skips the action
  // and calls stays 0 for both controls.
  target.reset();
  control.buttons()[2]->click();
  EXPECT_EQ(control.indexOfSelectedItem(), 2);
  EXPECT_EQ(calls, 0);
}

TEST_F(SharedControlsTest, SelectItemShowsAChoiceWithoutReportingIt) {
  QObject target;
  int calls = 0;
  SegmentedControl control(themeItems(), &target, [&](SegmentedControl*) { ++calls; });
  control.selectItem(2);
  EXPECT_EQ(control.indexOfSelectedItem(), 2);
  // 3 is one past the last of three segments; none of these values move the selection.
  for (const int outside : {3, -1, 100}) {
    control.selectItem(outside);
    EXPECT_EQ(control.indexOfSelectedItem(), 2) << outside;
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(SharedControlsTest, UpdateItemsRenamesTheSegmentsOrRefusesAListOfAnotherLength) {
  SegmentedControl control(themeItems(), nullptr, {});
  control.selectItem(1);

  ::testing::internal::CaptureStdout();
  // Two titles for three segments are refused: the exact warning line reaches standard output and
  // no button is renamed.
  control.updateItems({QStringLiteral("A"), QStringLiteral("B")});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Warning: updateItems called with different number of items\n");
  EXPECT_EQ(control.buttons()[0]->text(), QStringLiteral("Dark"));
  EXPECT_EQ(control.buttons()[2]->text(), QStringLiteral("Auto"));

  // With the same length every title changes while the index stays 1, so titleOfSelectedItem reads
  // the new middle title.
  control.updateItems({QStringLiteral("深色"), QStringLiteral("浅色"), QStringLiteral("自动")});
  EXPECT_EQ(control.buttons()[0]->text(), QStringLiteral("深色"));
  EXPECT_EQ(control.buttons()[2]->text(), QStringLiteral("自动"));
  EXPECT_EQ(control.indexOfSelectedItem(), 1);
  EXPECT_EQ(control.titleOfSelectedItem(), QStringLiteral("浅色"));
}

struct SegmentLook {
  QColor title;
  QColor background;
  qreal cornerRadius;
};

SegmentLook lookOf(const FlatButton* button) {
  return {button->titleColor(), button->layerStyle().background, button->layerStyle().cornerRadius};
}

TEST_F(SharedControlsTest, SegmentColoursFollowTheThemeWhenTheOwnerAsks) {
  testing::AppearanceScope dark(AppTheme::dark, Language::english);
  SegmentedControl control(themeItems(), nullptr, {});
  control.selectItem(1);
  // The expected values are the Palette's dark sides: surface behind the chosen segment,
  // primaryText and secondaryText titles, and transparent square unchosen segments.
  EXPECT_EQ(control.layout()->spacing(), 0);
  EXPECT_EQ(lookOf(control.buttons()[1]).background, colorFromHex(u"#2A2A2A"));
  EXPECT_EQ(lookOf(control.buttons()[1]).title, colorFromHex(u"#E5E2E1"));
  EXPECT_EQ(lookOf(control.buttons()[1]).cornerRadius, 10);
  EXPECT_EQ(lookOf(control.buttons()[0]).background, QColor(Qt::transparent));
  EXPECT_EQ(lookOf(control.buttons()[0]).title, colorFromHex(u"#C9C5C4"));
  EXPECT_EQ(lookOf(control.buttons()[0]).cornerRadius, 0);

  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(lookOf(control.buttons()[1]).background, colorFromHex(u"#2A2A2A")) << "only when asked";
  // Re-reading the theme sets the spacing to 4, the chosen segment to white and the unchosen ones
  // to segmentTrack with radius 10, and keeps the selection at 1.
  control.updateSegmentedControlTheme();
  EXPECT_EQ(control.layout()->spacing(), 4);
  EXPECT_EQ(lookOf(control.buttons()[1]).background, QColor(Qt::white));
  EXPECT_EQ(lookOf(control.buttons()[1]).title, colorFromHex(u"#1F1F1F"));
  // Lowercase hex gives the same QColor as segmentTrack's value.
  EXPECT_EQ(lookOf(control.buttons()[0]).background, colorFromHex(u"#e1e1e0"));
  EXPECT_EQ(lookOf(control.buttons()[0]).title, colorFromHex(u"#5F5F5F"));
  EXPECT_EQ(lookOf(control.buttons()[0]).cornerRadius, 10);
  EXPECT_EQ(control.indexOfSelectedItem(), 1);
}

// A control on a page background of the theme in force, for pictures.
class ControlSample : public Panel {
public:
  // The background is read from the Palette at construction, so recolour must follow a theme
  // change for the sample to match one built in the new theme.
  explicit ControlSample(QWidget* content) {
    setBackgroundColor(Palette::page());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
  }
  void recolour() { setBackgroundColor(Palette::page()); }
};

TEST_F(SharedControlsTest, ASegmentedControlSwitchedToAThemeLooksLikeOneBuiltInIt) {
  // Both directions are tested, since each theme sets spacing and corners that the other must
  // undo.
  for (const auto& [from, to] : {std::pair{AppTheme::dark, AppTheme::light}, std::pair{AppTheme::light, AppTheme::dark}}) {
    SCOPED_TRACE(rawValue(from).toStdString() + " to " + rawValue(to).toStdString());
    testing::AppearanceScope start(from, Language::english);
    // A raw pointer is enough here: adding the control to the sample's layout makes the sample its
    // parent, which deletes it.
    auto* switched = new SegmentedControl(themeItems(), nullptr, {});
    switched->setFixedWidth(240);
    switched->selectItem(2);
    ControlSample switchedSample(switched);
    // Shown and grabbed in the first theme, so the control is laid out and painted before the
    // switch.
    testing::grabShown(&switchedSample);

    ThemeManager::shared().setUserTheme(to);
    switched->updateSegmentedControlTheme();
    switchedSample.recolour();

    auto* built = new SegmentedControl(themeItems(), nullptr, {});
    built->setFixedWidth(240);
    built->selectItem(2);
    ControlSample builtSample(built);
    const QImage expected = testing::grabShown(&builtSample);
    const QImage actual = testing::grabShown(&switchedSample);
    // Zero differing pixels means nothing of the first theme survives the switch.
    EXPECT_EQ(testing::differingPixels(actual, expected), 0);
  }
}

struct KnobCase {
  const char* what;
  QRect bounds;
  int minimum;
  int maximum;
  int pageStep;
  int position;
  // The knob's slot along the scroller, or nullopt when no knob is drawn.
  std::optional<QRect> slot;
};

TEST_F(SharedControlsTest, BrightScrollerPlacesItsKnobByTheScrolledProportion) {
  // All cases use a 200-high scroller. The knob is pageStep/(range+pageStep) of it, so
  // 100/(300+100) gives 50, placed at 150/300 of the 150 pixels it can travel, which is 75. A zero
  // range or zero page gives no knob, and a tiny proportion still gives a 24-pixel knob.
  const KnobCase cases[] = {
      {"nothing to scroll", QRect(0, 0, 15, 200), 0, 0, 200, 0, std::nullopt},
      {"empty page", QRect(0, 0, 15, 200), 0, 100, 0, 0, std::nullopt},
      {"half the content at the top", QRect(0, 0, 15, 200), 0, 100, 100, 0, QRect(0, 0, 15, 100)},
      {"half the content at the end", QRect(0, 0, 15, 200), 0, 100, 100, 100, QRect(0, 100, 15, 100)},
      {"a quarter, in the middle", QRect(0, 0, 15, 200), 0, 300, 100, 150, QRect(0, 75, 15, 50)},
      {"a long document keeps a knob", QRect(0, 0, 15, 200), 0, 100000, 100, 0, QRect(0, 0, 15, 24)},
  };
  for (const KnobCase& c : cases) {
    EXPECT_EQ(BrightScroller::knobSlotRect(c.bounds, c.minimum, c.maximum, c.pageStep, c.position), c.slot) << c.what;
  }
  // Drawn 4 wide, centred (on whole pixels), and 4 shorter at each end.
  EXPECT_EQ(BrightScroller::knobDrawingRect(QRect(0, 100, 15, 100)), QRectF(5, 104, 4, 92));
  // A width of 16 puts the knob (16-4)/2 = 6 from the left, while 15 gives 5.5, set on the whole
  // pixel 5. A height of 30 less 4 at each end leaves 22.
  EXPECT_EQ(BrightScroller::knobDrawingRect(QRect(0, 0, 16, 30)), QRectF(6, 4, 4, 22));
}

// Pixels of the accent knob colour (either theme) in a picture.
int knobPixels(const QImage& image) {
  int count = 0;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QColor pixel = argb.pixelColor(x, y);
      // Red above 200 with low green and blue matches both accent sides, #FF8A6B and #F5451E,
      // while grey track and background pixels fail it.
      if (pixel.red() > 200 && pixel.green() < 160 && pixel.blue() < 140) ++count;
    }
  }
  return count;
}

// A 200-by-200 scroll area with a BrightScroller always on. The area takes ownership of the
// scroller and the content, so the unique_ptr frees all three.
struct ScrolledText {
  std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
  BrightScroller* scroller = new BrightScroller;
  QWidget* content = new QWidget;

  explicit ScrolledText(int contentHeight) {
    area->setVerticalScrollBar(scroller);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFrameShape(QFrame::NoFrame);
    content->setFixedSize(100, contentHeight);
    area->setWidget(content);
    area->resize(200, 200);
  }
};

TEST_F(SharedControlsTest, BrightScrollerTakesItsOwnWidthAndDrawsOnlyAKnob) {
  ScrolledText tall(1000);
  // With 1000 of content in a 200 view the knob is 40 long and drawn 32, so about 4 × 32 = 128
  // accent pixels are expected, within 12.
  const QImage scrolling = testing::grabShown(tall.scroller);
  EXPECT_EQ(tall.scroller->width(), BrightScroller::scrollerWidth);
  EXPECT_EQ(tall.area->viewport()->width(), 200 - BrightScroller::scrollerWidth) << "never laid over the content";
  // A transient hint of 0 means the style does not treat the scroller as an overlay bar.
  EXPECT_EQ(tall.scroller->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, tall.scroller), 0);
  // A 4-pixel knob the length of the visible fifth, less 4 at each end.
  EXPECT_NEAR(knobPixels(scrolling), 4 * (40 - 8), 12);

  ScrolledText shortText(100);
  EXPECT_EQ(knobPixels(testing::grabShown(shortText.scroller)), 0) << "nothing to scroll, no knob";
  // The scroller stays visible with nothing to scroll because the policy is ScrollBarAlwaysOn.
  EXPECT_TRUE(shortText.scroller->isVisible()) << "but the scroller keeps its place";
}

TEST_F(SharedControlsTest, DraggingTheDrawnKnobScrolls) {
  ScrolledText tall(1000);
  // Shown first, so the scroll bar has its range and geometry before the knob slot is computed.
  testing::grabShown(tall.area.get());
  const QRect knob = *BrightScroller::knobSlotRect(tall.scroller->rect(), tall.scroller->minimum(),
                                                   tall.scroller->maximum(), tall.scroller->pageStep(), 0);
  // The press lands on the knob's centre as knobSlotRect places it at value 0.
  QTest::mousePress(tall.scroller, Qt::LeftButton, {}, knob.center());
  QTest::mouseMove(tall.scroller, knob.center() + QPoint(0, 80));
  QTest::mouseRelease(tall.scroller, Qt::LeftButton, {}, knob.center() + QPoint(0, 80));
  // 80 of the 160 pixels the knob can travel: half of the 800 to scroll.
  EXPECT_NEAR(tall.scroller->value(), 400, 10);
}

TEST_F(SharedControlsTest, BrightScrollerKnobFollowsTheThemeAtEachDrawing) {
  testing::AppearanceScope dark(AppTheme::dark, Language::english);
  ScrolledText switched(1000);
  const QImage darkKnob = testing::grabShown(switched.scroller);
  ThemeManager::shared().setUserTheme(AppTheme::light);
  // Only a repaint is asked for, with no theme call, so the colour must be read at each paint.
  switched.scroller->update();
  ScrolledText built(1000);
  const QImage lightKnob = testing::grabShown(built.scroller);
  EXPECT_EQ(testing::differingPixels(testing::grabShown(switched.scroller), lightKnob), 0);
  // The two themes' knobs also differ, so the equality above is not met trivially.
  EXPECT_GT(testing::differingPixels(darkKnob, lightKnob), 100);
}

// Records the mouse presses that reach it.
class PressRecorder : public QWidget {
public:
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    // Accepting the press keeps it from going on to a parent.
    event->accept();
  }
};

TEST_F(SharedControlsTest, PassThroughViewsLeaveTheMouseToTheViewBeneath) {
  PressRecorder row;
  row.resize(300, 60);
  auto* label = new PassthroughTextField(QStringLiteral("title"), &row);
  label->setGeometry(0, 0, 100, 60);
  auto* view = new PassthroughView(&row);
  view->setGeometry(100, 0, 100, 60);
  // The attribute covers children, so this plain child does not catch the press at (120, 30),
  // which falls inside it.
  auto* inner = new QWidget(view);  // a subview of a pass-through view
  inner->setGeometry(10, 10, 50, 40);
  auto* image = new PassthroughImageView(&row);
  image->setGeometry(200, 0, 100, 60);
  // Given an image, so the view has something drawn where the click lands.
  image->setImage(SymbolImage::named(QStringLiteral("cpu")));
  // Shown, so the row has a window handle that clicks can be sent through.
  testing::grabShown(&row);

  for (const QPoint at : {QPoint(50, 30), QPoint(120, 30), QPoint(250, 30)}) {
    // Clicks go to the window, so Qt picks the receiver as for a real click: one point lies in
    // each view.
    QTest::mouseClick(row.windowHandle(), Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(row.presses, 3);
  // childAt skips widgets that are transparent for mouse events, so the row finds no child at the
  // inner view's point.
  EXPECT_EQ(row.childAt(QPoint(120, 30)), nullptr);
}

}  // namespace
}  // namespace orvanta
