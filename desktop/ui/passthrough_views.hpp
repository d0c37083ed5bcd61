#pragma once
// Views that let the mouse through to what lies beneath: a label, a plain
// layered view and an image view. Main thread only.

#include "ui/image_view.hpp"
#include "ui/panel.hpp"

#include <QLabel>

namespace orvanta {

// A label that never takes the mouse: clicks and hovering reach the view
// beneath.
class PassthroughTextField : public QLabel {
  Q_OBJECT
public:
  explicit PassthroughTextField(const QString& text = {}, QWidget* parent = nullptr);
};

// A plain view (with a layer style) that never takes the mouse.
class PassthroughView : public Panel {
  Q_OBJECT
public:
  explicit PassthroughView(QWidget* parent = nullptr);
};

// An image view that never takes the mouse.
class PassthroughImageView : public ImageView {
  Q_OBJECT
public:
  explicit PassthroughImageView(QWidget* parent = nullptr);
};

}  // namespace orvanta
