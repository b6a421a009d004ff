/*
 * Converts between widget flag words and the names used in page layout files. Each table entry
 * carries the mask of the bit field its value lives in. FlagText therefore adds a name only when
 * that whole field equals the value, while ParseFlagText ORs together the values of the names
 * found between bars.
 */
#include "ui/widget_flags.h"

#include <array>

namespace vellora {
namespace {

// The font field has a name for all eight values, but the alignment field only for values up to
// 0x280. Zero-valued names match an empty field, so FlagText(0) is
// "UI_FONT_DEFAULT|UI_BOTTOMLEFT".
constexpr std::array<FlagName, 27> kFlagNames{{
    {"UI_FONT_DEFAULT", UI_FONT_DEFAULT, 0x38},
    {"UI_FONT_TINY", UI_FONT_TINY, 0x38},
    {"UI_FONT_SMALL", UI_FONT_SMALL, 0x38},
    {"UI_FONT_MEDIUM", UI_FONT_MEDIUM, 0x38},
    {"UI_FONT_BIG", UI_FONT_BIG, 0x38},
    {"UI_FONT_HUGE", UI_FONT_HUGE, 0x38},
    {"UI_FONT_BOOT", UI_FONT_BOOT, 0x38},
    {"UI_FONT_NONE", UI_FONT_NONE, 0x38},
    {"UI_BOTTOMLEFT", UI_BOTTOMLEFT, 0x3c0},
    {"UI_BOTTOMCENTER", UI_BOTTOMCENTER, 0x3c0},
    {"UI_BOTTOMRIGHT", UI_BOTTOMRIGHT, 0x3c0},
    {"UI_LEFT", UI_LEFT, 0x3c0},
    {"UI_CENTER", UI_CENTER, 0x3c0},
    {"UI_RIGHT", UI_RIGHT, 0x3c0},
    {"UI_TOPLEFT", UI_TOPLEFT, 0x3c0},
    {"UI_TOPCENTER", UI_TOPCENTER, 0x3c0},
    {"UI_TOPRIGHT", UI_TOPRIGHT, 0x3c0},
    {"UI_LEFT_ELLIPSIS", UI_LEFT_ELLIPSIS, 0x3c0},
    {"UI_LEFT_FIT", UI_LEFT_FIT, 0x3c0},
    {"UI_ALTERNATE_SKIN", UI_ALTERNATE_SKIN, 0x8000},
    {"UI_SMALL", UI_SMALL, 0x2000},
    {"UI_SHADOW", UI_SHADOW, 0x20000},
    {"UI_FILLED", UI_FILLED, 0x10000},
    {"UI_BLINK", UI_BLINK, 0x20000000},
    {"UI_ICON_LEFT", UI_ICON_LEFT, 0x1000000},
    {"UI_ICON_RIGHT", UI_ICON_RIGHT, 0x2000000},
    {"UI_LED_ROUND", UI_LED_ROUND, 0x10000000},
}};

}  // namespace

std::span<const FlagName> FlagNames() { return kFlagNames; }

std::string FlagText(uint32_t flags) {
  std::string text;
  for (const FlagName& flag : kFlagNames) {
    if ((flags & flag.mask) != flag.value) continue;
    if (!text.empty()) text += '|';
    text += flag.name;
  }
  return text;
}

uint32_t ParseFlagText(std::string_view text) {
  uint32_t flags = 0;
  while (!text.empty()) {
    const size_t bar = text.find('|');
    std::string_view name = text.substr(0, bar);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    // A trailing '\r' is trimmed as well, so lines read with CRLF endings still match.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\t')) {
      name.remove_suffix(1);
    }
    for (const FlagName& flag : kFlagNames) {
      // Unknown and empty names add nothing: "UI_BLINK||junk" gives just UI_BLINK.
      if (name == flag.name) flags |= flag.value;
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return flags;
}

}  // namespace vellora
