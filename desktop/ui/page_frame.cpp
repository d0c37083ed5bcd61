/*
 * Builds the shared page frame as one column with no margins and no spacing. The only gaps are the
 * header and body margins, the fixed 12-pixel spacing and the one-pixel separator.
 */
#include "ui/page_frame.hpp"

#include <QVBoxLayout>
#include <QWidget>

namespace orvanta {
namespace {

constexpr int pageTopInset = 24;
constexpr int headerLeadingInset = 36;
constexpr int pageSideInset = 24;
constexpr int separatorGap = 12;
constexpr int bodyTopGap = 30;

}  // namespace

void layOutPageFrame(QWidget* page, QLayout* header, QWidget* separator, QLayout* body) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header->setContentsMargins(headerLeadingInset, pageTopInset, pageSideInset, 0);
  column->addLayout(header);
  column->addSpacing(separatorGap);

  separator->setFixedHeight(1);
  column->addWidget(separator);

  body->setContentsMargins(pageSideInset, bodyTopGap, pageSideInset, pageSideInset);
  // Stretch 1 gives the body all the height left over.
  column->addLayout(body, 1);
}

}  // namespace orvanta
