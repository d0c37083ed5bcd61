/*
 * Builds collapsible cards and the button over their headers. toggleCollapse flips isExpanded_,
 * shows or hides the content, swaps the chevron symbol while keeping its size and weight, asks the
 * card and its parent to re-measure, and tells assistive technology that the state changed.
 * setHeaderButton moves a button into the card and connects its clicks to toggleCollapse.
 * placeHeaderButton then lays the button across the header strip, and it does so again on each
 * resize. CardHeaderButton reads its expanded state from its parent card, and an accessibility
 * factory, installed once, exposes it as an expandable button.
 */
#include "panels/collapsible_card_container.hpp"

#include "ui/fonts.hpp"
#include "ui/image_view.hpp"
#include "ui/symbol_image.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace orvanta {
namespace {

constexpr int headerButtonAbove = 8;
// The button starts 8 above the header's top and is 44 tall, so it ends 36 below the header's top.
constexpr int headerButtonHeight = 44;
// Inside the card's own rounding of 24 at the strip's place.
constexpr qreal headerCornerRadius = 16;

// A header button as assistive technology sees it.
class CardHeaderAccessible : public QAccessibleWidget {
public:
  explicit CardHeaderAccessible(CardHeaderButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // widget() is the CardHeaderButton given at construction, so this cast matches the object.
    const bool expanded = static_cast<const CardHeaderButton*>(widget())->isExpanded();
    state.expandable = true;
    state.expanded = expanded;
    state.collapsed = !expanded;
    return state;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<CardHeaderButton*>(widget())->click();
  }
};

QAccessibleInterface* cardHeaderAccessible(const QString& className, QObject* object) {
  // The factory answers only for this class name; for any other class it returns null, so those
  // widgets keep their usual interfaces.
  if (className != QLatin1String("orvanta::CardHeaderButton")) return nullptr;
  return new CardHeaderAccessible(static_cast<CardHeaderButton*>(object));
}

}  // namespace

CardHeaderButton::CardHeaderButton(QWidget* parent) : FlatButton({}, parent) {
  // As a function-local static, the factory is installed only once, when the first header button
  // is built.
  static const bool describedToAssistiveTechnology = [] {
    QAccessible::installFactory(cardHeaderAccessible);
    return true;
  }();
  Q_UNUSED(describedToAssistiveTechnology);
  setCornerRadius(headerCornerRadius);
}

bool CardHeaderButton::isExpanded() const {
  // The button counts as expanded only while its parent is a CollapsibleCardContainer that is
  // open; otherwise it reports false.
  const auto* card = qobject_cast<const CollapsibleCardContainer*>(parentWidget());
  return card != nullptr && card->isExpanded();
}

CollapsibleCardContainer::CollapsibleCardContainer(QWidget* headerView, QLabel* titleLabel, QWidget* contentView,
                                                   ImageView* chevronView, QWidget* parent)
    : Panel(parent),
      headerView_(headerView),
      titleLabel_(titleLabel),
      contentView_(contentView),
      chevronView_(chevronView) {}

void CollapsibleCardContainer::setExpanded(bool expanded) {
  // The card flips only on a real change, so calling setExpanded(true) twice leaves it open.
  if (expanded != isExpanded_) toggleCollapse();
}

void CollapsibleCardContainer::toggleCollapse() {
  isExpanded_ = !isExpanded_;
  contentView_->setVisible(isExpanded_);
  const QString chevron = isExpanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
  if (const std::optional<SymbolImage> image = SymbolImage::named(chevron)) {
    const std::optional<SymbolImage>& current = chevronView_->image();
    // When the view already holds an image, the new symbol takes its point size and weight;
    // otherwise the symbol is used as it comes.
    chevronView_->setImage(current ? image->withConfiguration(current->pointSize(), current->weight()) : *image);
  }
  updateGeometry();
  // The parent re-lays its children as well, since the card's height changes with its content.
  if (QWidget* holder = parentWidget()) holder->updateGeometry();
  if (headerButton_ != nullptr) {
    QAccessible::State changed;
    // Both flags are marked as changed; assistive technology then reads the new values through the
    // interface's state().
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent notice(headerButton_, changed);
    QAccessible::updateAccessibility(&notice);
  }
}

void CollapsibleCardContainer::setHeaderButton(QAbstractButton* button) {
  headerButton_ = button;
  // Raising the button after reparenting puts it above the header's own widgets, so clicks on the
  // strip reach it.
  button->setParent(this);
  connect(button, &QAbstractButton::clicked, this, [this] { toggleCollapse(); });
  button->raise();
  placeHeaderButton();
}

void CollapsibleCardContainer::resizeEvent(QResizeEvent* event) {
  Panel::resizeEvent(event);
  placeHeaderButton();
}

void CollapsibleCardContainer::placeHeaderButton() {
  // The button is placed only once one has been set; QPointer makes this null again if the button
  // is destroyed.
  if (headerButton_ == nullptr) return;
  headerButton_->setGeometry(0, headerView_->geometry().top() - headerButtonAbove, width(), headerButtonHeight);
}

}  // namespace orvanta
