/*
 * Each constructor sets WA_TransparentForMouseEvents, so Qt gives presses and hovering over these
 * views and their children to the widget beneath.
 */
#include "ui/passthrough_views.hpp"

namespace orvanta {

PassthroughTextField::PassthroughTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

PassthroughView::PassthroughView(QWidget* parent) : Panel(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

PassthroughImageView::PassthroughImageView(QWidget* parent) : ImageView(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace orvanta
