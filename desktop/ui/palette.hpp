#pragma once
// Every colour the front end draws with, named once by what it is for. Each
// is a dark/light pair read in the theme in force; a colour that is the same
// in both themes has the same text on both sides. Views take their colours
// from here and nowhere else.

#include "ui/color_pair.hpp"

namespace orvanta {

struct Palette {
  // ---- surfaces
  // The background of every page.
  static constexpr ColorPair page{u"#131313", u"#FFFFFF"};
  // Behind the sidebar and the page beside it.
  static constexpr ColorPair window{u"#151515", u"#FBFBF9"};
  // Cards, fields, counters and other boxes laid on a page.
  static constexpr ColorPair surface{u"#2A2A2A", u"#F7F7F6"};
  // Table rows, neutral tags and icon boxes.
  static constexpr ColorPair inset{u"#1E1E1E", u"#F7F7F6"};
  // Behind the text of a terminal or log view.
  static constexpr ColorPair well{u"#0E0E0E", u"#F7F7F6"};
  // Buttons and tooltips raised above a surface.
  static constexpr ColorPair raised{u"#3A3A3A", u"#FFFFFF"};
  // Behind inline code: the dark side at 0.3, the light side at 0.2.
  static constexpr ColorPair codeShade{u"#0E0E0E", u"#D9D9D8"};
  // A sidebar row or button under the mouse (at 0.3).
  static constexpr ColorPair hoverShade{u"#323232", u"#FFF1EC"};
  // An unchosen segment of a segmented control (light theme only).
  static constexpr ColorPair segmentTrack{u"#E1E1E0", u"#E1E1E0"};

  // ---- lines
  // Separators and dividers.
  static constexpr ColorPair line{u"#343434", u"#EEEDE8"};
  // The border of a card, a frame or a tooltip.
  static constexpr ColorPair border{u"#4A4A4A", u"#E5E5E0"};
  // The border of a field, a button or a counter.
  static constexpr ColorPair controlBorder{u"#4A4A4A", u"#D4D4D4"};

  // ---- text
  static constexpr ColorPair primaryText{u"#E5E2E1", u"#1F1F1F"};
  static constexpr ColorPair secondaryText{u"#C9C5C4", u"#5F5F5F"};
  // Captions, times and card titles.
  static constexpr ColorPair caption{u"#A0A0A0", u"#8A8A83"};
  // An endpoint's description in the Cobaltfin console.
  static constexpr ColorPair descriptionText{u"#E5E2E1", u"#5F5F5F"};

  // ---- accent
  static constexpr ColorPair accent{u"#FF8A6B", u"#F5451E"};
  // The accent laid softly under a chosen row or a GET tag.
  static constexpr ColorPair softAccent{u"#FF8A6B", u"#FFF1EC"};
  // The deep end of the accent gradient; the fill of a POST tag.
  static constexpr ColorPair deepAccent{u"#B43E26", u"#FFE0D6"};
  // Text on deepAccent.
  static constexpr ColorPair onDeepAccent{u"#FFF1EC", u"#7A210D"};

  // ---- states
  static constexpr ColorPair success{u"#42E355", u"#16A34A"};
  static constexpr ColorPair info{u"#68D3FF", u"#0EA5E9"};
  static constexpr ColorPair error{u"#FFB4AB", u"#DC2626"};
  // The tags of warnings and of database lines in the bridge log.
  static constexpr ColorPair warningTag{u"#FFA500", u"#FFA500"};
  static constexpr ColorPair databaseTag{u"#9B59B6", u"#9B59B6"};

  // ---- check box
  static constexpr ColorPair checkBoxFill{u"#1E1E1E", u"#FFFFFF"};
  static constexpr ColorPair checkBoxBorder{u"#6A6A6A", u"#B8B8B0"};
};

}  // namespace orvanta
