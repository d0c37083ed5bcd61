#pragma once
// The hand-painted layer look in one include: its styles and painting, the
// views drawn with it, and the focus ring and text colour of the controls
// built on them. A file that needs one of these includes that one's header.

#include "ui/focus_ring_state.hpp"
#include "ui/layer_label.hpp"
#include "ui/layer_style.hpp"
#include "ui/panel.hpp"
#include "ui/shadow_underlay.hpp"
#include "ui/text_color.hpp"
