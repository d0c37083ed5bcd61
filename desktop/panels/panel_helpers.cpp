/*
 * Builds the pieces the panels share: the page frame around a header and body, frameless scroll
 * areas that show the page's fill, a tab order that follows the layouts, "%@" text filling, plain
 * labels and tinted symbol views. Tab order comes from a depth-first walk that pairs each stop
 * with the next. A symbol view keeps its tint pair as two string properties on itself. Because of
 * that, reapplyThemedTint can tint it again later without the caller keeping the pair.
 */
#include "panels/panel_helpers.hpp"

#include "ui/bright_scroller.hpp"
#include "ui/image_view.hpp"
#include "ui/keyboard_scrolling.hpp"
#include "ui/page_frame.hpp"
#include "ui/symbol_image.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <QVariant>

namespace orvanta {
namespace {

// Property names on the view that hold the pair's dark and light colour strings; setThemedTint
// writes both, and reapplyThemedTint reads them back.
const char* const tintDarkProperty = "orvantaTintDark";
const char* const tintLightProperty = "orvantaTintLight";

}  // namespace

void layOutPage(QWidget* page, QVBoxLayout* header, QWidget* separator, QWidget* body) {
  header->setSpacing(4);
  // The body is wrapped in a row layout because layOutPageFrame takes a layout for its body slot.
  auto* inset = new QHBoxLayout;
  inset->addWidget(body);
  layOutPageFrame(page, header, separator, inset);
}

QScrollArea* makeClearScrollArea(QWidget* content, bool resizable, Qt::ScrollBarPolicy vertical, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(resizable);
  area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only scrolls: Tab goes to the controls inside, and the area follows;
  // keys they leave unused scroll it.
  area->setFocusPolicy(Qt::NoFocus);
  scrollWithKeys(*area);
  area->setVerticalScrollBar(new BrightScroller);
  area->setVerticalScrollBarPolicy(vertical);
  area->setAutoFillBackground(false);
  // Both the area and its viewport leave their fill off; with either one on, the page's background
  // would be hidden behind the content.
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(content);
  // Set after setWidget, which turns the content's fill on.
  content->setAutoFillBackground(false);
  return area;
}

namespace {

void collectTabStops(QWidget* widget, QWidgetList& stops);

// Visits the items in layout order and recurses into nested layouts. Each widget found is recorded
// in laidOut so that collectTabStops does not visit it again as a plain child.
void collectLaidOut(QLayout* layout, QWidgetList& stops, QSet<QWidget*>& laidOut) {
  for (int index = 0; index < layout->count(); ++index) {
    QLayoutItem* item = layout->itemAt(index);
    if (QWidget* child = item->widget()) {
      laidOut.insert(child);
      collectTabStops(child, stops);
    } else if (QLayout* inner = item->layout()) {
      collectLaidOut(inner, stops, laidOut);
    }
  }
}

void collectTabStops(QWidget* widget, QWidgetList& stops) {
  if ((widget->focusPolicy() & Qt::TabFocus) != 0) stops.append(widget);
  // A scroll area can itself be a stop, but the widgets inside it are not collected.
  if (qobject_cast<QAbstractScrollArea*>(widget) != nullptr) return;
  QSet<QWidget*> laidOut;
  QWidgetList laidOutStops;
  if (QLayout* layout = widget->layout()) collectLaidOut(layout, laidOutStops, laidOut);
  // Children placed by hand are visited first, in child order, and the laid-out stops are appended
  // after them. Windows such as dialogs are skipped.
  for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!laidOut.contains(child) && !child->isWindow()) collectTabStops(child, stops);
  }
  stops.append(laidOutStops);
}

}  // namespace

void orderTabStopsAsLaidOut(QWidget* root) {
  QWidgetList stops;
  collectTabStops(root, stops);
  // Chains each stop to the next: with stops A, B, C this sets A→B and then B→C. With fewer than
  // two stops, nothing changes.
  for (qsizetype index = 1; index < stops.size(); ++index) QWidget::setTabOrder(stops[index - 1], stops[index]);
}

// Worked examples: "%@ of %@" with {"3","5"} gives "3 of 5", and with {"3"} it gives "3 of %@".
// Arguments beyond the last mark are dropped, because the loop stops once indexOf finds no mark.
QString fillFormat(const QString& format, const QStringList& arguments) {
  static const QString mark = QStringLiteral("%@");
  QString result;
  qsizetype from = 0;
  for (const QString& argument : arguments) {
    const qsizetype at = format.indexOf(mark, from);
    if (at < 0) break;
    result += QStringView(format).mid(from, at - from);
    result += argument;
    from = at + mark.size();
  }
  // Appends whatever follows the last mark used, or the whole format when arguments is empty.
  result += QStringView(format).mid(from);
  return result;
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Texts from extensions, the core and files are shown as they are, never
  // read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  setTextColor(label, color);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

ImageView* makeSymbolView(const QString& name, qreal pointSize, FontWeight weight, const ColorPair& tint,
                          QWidget* parent) {
  auto* view = new ImageView(parent);
  // An unknown name leaves the view without an image, but the tint is still stored.
  if (const std::optional<SymbolImage> image = SymbolImage::named(name)) {
    view->setImage(image->withConfiguration(pointSize, weight));
  }
  setThemedTint(view, tint);
  return view;
}

void setThemedTint(ImageView* view, const ColorPair& tint) {
  // The pair is stored before the view is tinted, so a later reapplyThemedTint works from the same
  // colours.
  view->setProperty(tintDarkProperty, QString::fromUtf16(tint.dark));
  view->setProperty(tintLightProperty, QString::fromUtf16(tint.light));
  view->setTint(tint());
}

bool reapplyThemedTint(ImageView* view) {
  const QVariant dark = view->property(tintDarkProperty);
  const QVariant light = view->property(tintLightProperty);
  // A view that never went through setThemedTint lacks the properties; it is left unchanged and
  // reported with false.
  if (!dark.isValid() || !light.isValid()) return false;
  view->setTint(themedColor(dark.toString(), light.toString()));
  return true;
}

}  // namespace orvanta
