#pragma once
// A card of the settings page whose content can be shown or hidden: a header
// strip (icon, upper-case title, chevron) above the content. A click anywhere
// on the header strip, across the card's whole width, flips it. Cards start
// collapsed. SettingsViewController::makeCollapsibleCard builds them.

#include "ui/flat_button.hpp"
#include "ui/panel.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

namespace orvanta {

class ImageView;

// The button over a card's header strip. Assistive technology reads it as
// a button that is expanded or collapsed with its card; a focus ring from
// the keyboard follows the card's rounding.
class CardHeaderButton : public FlatButton {
  Q_OBJECT
public:
  explicit CardHeaderButton(QWidget* parent = nullptr);
  // The card it flips is open.
  bool isExpanded() const;
};

class CollapsibleCardContainer : public Panel {
  Q_OBJECT
public:
  // The card over a header view, the header's title, its content and the
  // header's chevron; collapsed. The caller lays them out.
  CollapsibleCardContainer(QWidget* headerView, QLabel* titleLabel, QWidget* contentView, ImageView* chevronView,
                           QWidget* parent = nullptr);

  QWidget* headerView() const { return headerView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QWidget* contentView() const { return contentView_; }
  ImageView* chevronView() const { return chevronView_; }

  bool isExpanded() const { return isExpanded_; }
  void setExpanded(bool expanded);

  // Flips the card: shows or hides the content and turns the chevron.
  void toggleCollapse();

  // The button over the header strip (from 8 above the header to 12 below
  // it, the card's whole width); its clicks flip the card.
  void setHeaderButton(QAbstractButton* button);
  QAbstractButton* headerButton() const { return headerButton_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeHeaderButton();

  QWidget* const headerView_;
  QLabel* const titleLabel_;
  QWidget* const contentView_;
  ImageView* const chevronView_;
  bool isExpanded_ = false;
  QPointer<QAbstractButton> headerButton_;
};

}  // namespace orvanta
