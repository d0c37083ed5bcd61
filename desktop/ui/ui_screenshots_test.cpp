// Pictures of the shared controls, fonts, symbols and toasts in both themes
// and both languages, written under the build folder's screenshots/ for
// people to look at.

#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/image_view.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/segmented_control.hpp"
#include "ui/text_color.hpp"
#include "ui/toast_presenter.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// The label is created without a parent. It is reparented to the gallery when its layout is
// installed there.
QLabel* label(const QString& content, const QFont& font, const QColor& color) {
  auto* result = new QLabel(content);
  result->setFont(font);
  setTextColor(result, color);
  return result;
}

// Palette colours are read at call time, so they follow the theme in force when the Gallery is
// built.
QColor primary() { return Palette::primaryText(); }
QColor secondary() { return Palette::secondaryText(); }

// Every shared control on one page of the theme in force.
class Gallery : public Panel {
public:
  // All colours and strings are read once here. The picture therefore shows the appearance in
  // force at construction, and a later theme change does not alter it.
  Gallery() {
    setBackgroundColor(Palette::page());
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(24);
    columns->addLayout(controlsColumn(), 1);
    columns->addLayout(terminalColumn(), 1);
  }

  // These are the three small panels that the test puts one toast on each. controlsColumn fills
  // the list.
  QList<QWidget*> toastPages;

private:
  QVBoxLayout* controlsColumn() {
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(label(localized("settings.title"), DSV2::fontTitleLg(), primary()));
    column->addWidget(label(localized("settings.subtitle"), DSV2::fontLabelSm(), Palette::caption()));

    auto* theme = new SegmentedControl(
        {localized("settings.theme.dark"), localized("settings.theme.light"), localized("settings.theme.auto")}, nullptr,
        {});
    theme->setFixedWidth(240);
    // The second item is selected whatever the theme in force, so each picture shows the same
    // selection.
    theme->selectItem(1);
    column->addWidget(theme);
    auto* language = new SegmentedControl({QStringLiteral("English"), QStringLiteral("中文")}, nullptr, {});
    language->setFixedWidth(240);
    // Index 1 is chosen when the current language is Chinese, otherwise index 0, matching the
    // order of the items above.
    language->selectItem(LanguageManager::shared().currentLanguage() == Language::chinese ? 1 : 0);
    column->addWidget(language);

    auto* button = DSV2::makeGradientButton(localized("settings.confirm"));
    button->setFixedWidth(120);
    column->addWidget(button);

    auto* tags = new QHBoxLayout;
    for (const char* method : {"get", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
      tags->addWidget(DSV2::makeMethodTag(QString::fromLatin1(method)));
    }
    // The stretch after the six tags keeps them packed at the left.
    tags->addStretch();
    column->addLayout(tags);

    auto* symbols = new QGridLayout;
    const QStringList names = SymbolImage::symbolNames();
    for (int i = 0; i < names.size(); ++i) {
      auto* image = new ImageView;
      // Every listed symbol is drawn at 20 pt, semibold, tinted with the accent colour, in a 24x24
      // cell.
      image->setImage(SymbolImage::named(names[i])->withConfiguration(20, FontWeight::semibold));
      image->setTint(Palette::accent());
      image->setFixedSize(24, 24);
      image->setToolTip(names[i]);
      // Eleven symbols fit per row. For example, i = 23 goes to row 23 / 11 = 2, column 23 % 11 =
      // 1.
      symbols->addWidget(image, i / 11, i % 11);
    }
    column->addLayout(symbols);

    const std::pair<const char*, const QFont&> fonts[] = {
        {"fontTitleLg", DSV2::fontTitleLg()}, {"fontTitleMd", DSV2::fontTitleMd()}, {"fontTitleSm", DSV2::fontTitleSm()},
        {"fontBodyLg", DSV2::fontBodyLg()},   {"fontBodyMd", DSV2::fontBodyMd()},   {"fontBodySm", DSV2::fontBodySm()},
        {"fontLabelMd", DSV2::fontLabelMd()}, {"fontLabelSm", DSV2::fontLabelSm()}, {"fontMonoMd", DSV2::fontMonoMd()},
        {"fontMonoSm", DSV2::fontMonoSm()}};
    // Each sample line pairs the font's name with localized text and the glyphs ↻ ✓ —, so every
    // font is shown rendering both.
    for (const auto& [name, font] : fonts) {
      column->addWidget(label(QString::fromLatin1(name) + QStringLiteral("  ") + localized("sidebar.instances.title") +
                                  QStringLiteral(" ↻ ✓ —"),
                              font, secondary()));
    }

    auto* toasts = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
      // Each panel is 200x110. A 36-high toast with its bottom 40 above the panel's bottom spans y
      // 34 to 70.
      auto* page = new Panel;
      page->setBackgroundColor(Palette::inset());
      page->setCornerRadius(12);
      page->setFixedSize(200, 110);
      toasts->addWidget(page);
      toastPages.append(page);
    }
    column->addLayout(toasts);
    column->addStretch();
    return column;
  }

  QVBoxLayout* terminalColumn() {
    auto* column = new QVBoxLayout;
    column->addWidget(label(localized("logs.title"), DSV2::fontTitleLg(), primary()));
    const DSV2::TerminalTextView terminal = DSV2::makeTerminalTextView();
    QStringList lines;
    // The seconds field is i % 60 padded to two digits, so i = 5 gives "05", and the 60 lines run
    // from 12:00:00 to 12:00:59.
    for (int i = 0; i < 60; ++i) {
      lines.append(QStringLiteral("[12:00:%1.123] [TarnlinkMac] %2 %3")
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(localized("sidebar.logs.preview"))
                       .arg(i));
    }
    terminal.textView->setPlainText(lines.join(QLatin1Char('\n')));
    // A stretch factor of 1 gives the terminal the column's spare height.
    column->addWidget(terminal.scrollView, 1);
    return column;
  }
};

// Parameterized over appearances. Each instance gets its own temporary home.
class UiScreenshotTest : public ::testing::TestWithParam<testing::Appearance> {
protected:
  testing::TempHome home;
};

TEST_P(UiScreenshotTest, WritesTheControlsGallery) {
  const auto [theme, language] = GetParam();
  testing::AppearanceScope appearance(theme, language);
  Gallery gallery;
  gallery.resize(1000, 760);
  // The gallery is shown before the toasts are added, so the panels have their final geometry.
  testing::grabShown(&gallery);
  // 30 s durations keep all three toasts on screen until the picture is taken.
  showToast(gallery.toastPages[0], localized("common.copied"), ToastStyle::success, 30);
  showToast(gallery.toastPages[1], localized("logs.nothing_to_copy"), ToastStyle::warning, 30);
  showToast(gallery.toastPages[2], localized("common.error"), ToastStyle::error, 30);
  // Succeeds only when every panel has a toast at full opacity. One missing or still-fading toast
  // makes it try again.
  ASSERT_TRUE(testing::spinUntil([&] {
    for (QWidget* page : gallery.toastPages) {
      const auto* toast = page->findChild<ToastView*>(SharedToastPresenter::viewIdentifier);
      if (toast == nullptr || toast->opacity() < 1.0) return false;
    }
    return true;
  }));
  const QString name = QStringLiteral("ui_controls_%1_%2")
                           .arg(rawValue(theme), LanguageManager::rawValue(language));
  const QString path = testing::saveScreenshot(&gallery, name);
  // An empty path means nothing was saved. A size above zero means the file has content.
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).size() > 0);
}

// everyAppearance supplies each theme and language pair, and appearanceTestName names each
// instance.
INSTANTIATE_TEST_SUITE_P(BothThemesBothLanguages, UiScreenshotTest, testing::everyAppearance(),
                         testing::appearanceTestName);

}  // namespace
}  // namespace orvanta
