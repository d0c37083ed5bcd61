#include "panels/collapsible_card_container.hpp"

#include "ui/fonts.hpp"
#include "ui/image_view.hpp"
#include "ui/symbol_image.hpp"

#include <QAbstractButton>

namespace orvanta {
namespace {

constexpr int headerButtonAbove = 8;
constexpr int headerButtonHeight = 44;

}  // namespace

CollapsibleCardContainer::CollapsibleCardContainer(QWidget* headerView, QLabel* titleLabel, QWidget* contentView,
                                                   ImageView* chevronView, QWidget* parent)
    : Panel(parent),
      headerView_(headerView),
      titleLabel_(titleLabel),
      contentView_(contentView),
      chevronView_(chevronView) {}

void CollapsibleCardContainer::setExpanded(bool expanded) {
  if (expanded != isExpanded_) toggleCollapse();
}

void CollapsibleCardContainer::toggleCollapse() {
  isExpanded_ = !isExpanded_;
  contentView_->setVisible(isExpanded_);
  const QString chevron = isExpanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
  if (const std::optional<SymbolImage> image = SymbolImage::named(chevron)) {
    const std::optional<SymbolImage>& current = chevronView_->image();
    chevronView_->setImage(current ? image->withConfiguration(current->pointSize(), current->weight()) : *image);
  }
  updateGeometry();
  if (QWidget* holder = parentWidget()) holder->updateGeometry();
}

void CollapsibleCardContainer::setHeaderButton(QAbstractButton* button) {
  headerButton_ = button;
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
  if (headerButton_ == nullptr) return;
  headerButton_->setGeometry(0, headerView_->geometry().top() - headerButtonAbove, width(), headerButtonHeight);
}

}  // namespace orvanta
