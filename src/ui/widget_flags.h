#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vellora {

// The widget flag word. Bits 0-2: style or colour index; 3-5: font slot; 6-9: alignment;
// 10-12: kind; 18: chained to the widget before; 21-23: access level. The names are those of
// the page layout files.
inline constexpr uint32_t UI_FONT_DEFAULT = 0x00;
inline constexpr uint32_t UI_FONT_TINY = 0x08;
inline constexpr uint32_t UI_FONT_SMALL = 0x10;
inline constexpr uint32_t UI_FONT_MEDIUM = 0x18;
inline constexpr uint32_t UI_FONT_BIG = 0x20;
inline constexpr uint32_t UI_FONT_HUGE = 0x28;
inline constexpr uint32_t UI_FONT_BOOT = 0x30;
inline constexpr uint32_t UI_FONT_NONE = 0x38;
inline constexpr uint32_t UI_BOTTOMLEFT = 0x000;
inline constexpr uint32_t UI_BOTTOMCENTER = 0x040;
inline constexpr uint32_t UI_BOTTOMRIGHT = 0x080;
inline constexpr uint32_t UI_LEFT = 0x0c0;
inline constexpr uint32_t UI_CENTER = 0x100;
inline constexpr uint32_t UI_RIGHT = 0x140;
inline constexpr uint32_t UI_TOPLEFT = 0x180;
inline constexpr uint32_t UI_TOPCENTER = 0x1c0;
inline constexpr uint32_t UI_TOPRIGHT = 0x200;
inline constexpr uint32_t UI_LEFT_ELLIPSIS = 0x240;
inline constexpr uint32_t UI_LEFT_FIT = 0x280;
inline constexpr uint32_t UI_ALTERNATE_SKIN = 0x8000;
inline constexpr uint32_t UI_SMALL = 0x2000;
inline constexpr uint32_t UI_SHADOW = 0x20000;
inline constexpr uint32_t UI_FILLED = 0x10000;
inline constexpr uint32_t UI_BLINK = 0x20000000;
inline constexpr uint32_t UI_ICON_LEFT = 0x1000000;
inline constexpr uint32_t UI_ICON_RIGHT = 0x2000000;
inline constexpr uint32_t UI_LED_ROUND = 0x10000000;

inline constexpr uint32_t kStyleMask = 0x7;
inline constexpr uint32_t kFontMask = 0x38;
inline constexpr uint32_t kAlignMask = 0x3c0;
inline constexpr uint32_t kKindMask = 0x1c00;
inline constexpr uint32_t kChainedFlag = 1u << 18;
inline constexpr int kAccessShift = 21;
inline constexpr uint32_t kAccessMask = 0x7u << kAccessShift;
// The bits a page layout file may change: font, alignment, UI_SMALL, UI_ALTERNATE_SKIN,
// UI_FILLED, UI_SHADOW, the icon, LED and blink bits. Kind, style and access level stay.
inline constexpr uint32_t kOverrideMask = 0x3303a3f8;

enum class WidgetKind : uint32_t {
  kLabel = 0x0000,
  kButton = 0x0400,
  kField = 0x0800,
  kSlider = 0x0c00,
  kLed = 0x1000,
  kGroup = 0x1400,
};

constexpr WidgetKind KindOf(uint32_t flags) { return static_cast<WidgetKind>(flags & kKindMask); }
constexpr uint32_t AccessFlag(int level) {
  return (static_cast<uint32_t>(level) << kAccessShift) & kAccessMask;
}
constexpr int AccessLevelOf(uint32_t flags) { return (flags & kAccessMask) >> kAccessShift; }
constexpr int StyleOf(uint32_t flags) { return flags & kStyleMask; }

struct FlagName {
  const char* name;
  uint32_t value;
  uint32_t mask;
};

// Every named flag, in the order the layout files list them.
std::span<const FlagName> FlagNames();
// The names whose value matches `flags` (flags AND mask equals value), joined by "|".
std::string FlagText(uint32_t flags);
// The OR of the values of the names in `text` ("UI_FONT_BIG|UI_CENTER"); unknown names are
// ignored.
uint32_t ParseFlagText(std::string_view text);

}  // namespace vellora
