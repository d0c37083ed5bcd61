#pragma once
// The frame the pages of the window share: a header, a one-pixel separator
// across the whole page under it, and the body below that.

class QLayout;
class QWidget;

namespace orvanta {

// Lays page out in the shared frame: header inset 36 from the leading edge
// and 24 from the top and the trailing edge; separator, made one pixel high,
// across the page 12 below the header; body 30 below the separator, inset 24
// from the leading, trailing and bottom edges, taking the spare height. The
// page must have no layout yet; header and body take these insets as their
// margins.
void layOutPageFrame(QWidget* page, QLayout* header, QWidget* separator, QLayout* body);

}  // namespace orvanta
