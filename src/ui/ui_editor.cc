/*
 * Runs the layout editor's input and editing. A touch-down outside the tool selects the widget
 * under it, and a second down on the selected widget starts a drag whose moves resize or move it
 * from the rectangle it had at the press. A touch-down inside the tool maps to a row whose action
 * toggles an option, changes a flag field or saves. Every edit becomes a pixel override on the
 * current page, and Rebuild shows that page again; the panel's PageShown then repaints the
 * overlay.
 */
#include "ui/ui_editor.h"

#include <algorithm>
#include <cstdio>

#include "framework/log.h"
#include "ui/page.h"
#include "ui/page_layout_file.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// The order must match the Option enum, because RowText indexes this array by row minus
// kFirstOptionRow.
constexpr const char* kOptionNames[UIeditor::kOptions] = {
    "SHOW_IDS", "SHOW_BORDERS", "SHOW_AUTH_LEVEL", "CHECK_TRANSLATION", "SHOW_ALL_WIDGETS"};
// The font slot is a 3-bit field from bit kFontShift, so its 8 values wrap from 7 back to 0.
constexpr int kFontSlots = 8;
// The alignment field starts at bit kAlignShift and its values run from 0 to 10; TapRow wraps 10
// back to 0.
constexpr int kAlignments = 11;  // UI_BOTTOMLEFT to UI_LEFT_FIT
constexpr int kFontShift = 3;
constexpr int kAlignShift = 6;
// Absolute pixels in a layout file: 4096 plus 12 bits of pixels.
constexpr int kPixelBase = 4096;
// The largest 12-bit value, so kPixelBase plus it is at most 8191 and fits the int16_t fields.
constexpr int kMaxPixels = 4095;

// snprintf truncates the result to 95 characters.
std::string Format(const char* format, const char* text) {
  char line[96];
  std::snprintf(line, sizeof line, format, text);
  return line;
}

std::string Format(const char* format, int value) {
  char line[96];
  std::snprintf(line, sizeof line, format, value);
  return line;
}

// The name of the flag `value` of the field `mask`; "" when it has none.
std::string FlagNameOf(uint32_t mask, uint32_t value) {
  // The first entry with this mask and value gives the name.
  for (const FlagName& name : FlagNames()) {
    if (name.mask == mask && name.value == value) return name.name;
  }
  return "";
}

// A name a layout line can hold: one token the reader takes back as it was written.
bool FitsLayoutFile(const std::string& name) {
  // An empty name, one longer than kMaxOverrideName, or one with any whitespace is refused.
  return !name.empty() && name.size() <= kMaxOverrideName &&
         name.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// Row kFirstFlagRow + i toggles the i-th flag here, so rows 14 to 21 cover these eight.
const std::array<uint32_t, 8> UIeditor::kFlagRows = {UI_SMALL,      UI_ALTERNATE_SKIN, UI_FILLED,
                                                     UI_SHADOW,     UI_BLINK,          UI_ICON_LEFT,
                                                     UI_ICON_RIGHT, UI_LED_ROUND};

UIeditor::UIeditor(TQFpanel& panel) : panel_(panel) {}

UIeditor::~UIeditor() = default;

gfx::Rect UIeditor::rect() const {
  // On an 800-pixel-wide panel the tool spans x 600 to 790 and starts 10 pixels from the top.
  return {panel_.geometry().width - kWidth - kMargin, kMargin, kWidth, kHeight};
}

void UIeditor::Open() {
  if (active_) return;
  active_ = true;
  selected_ = 0;
  drag_edges_ = 0;
  editing_ = false;
  // A press in progress must not act when the finger lifts over an edited page.
  panel_.ReleasePress();
  // The font is made on the first Open and kept across Close.
  if (!font_) font_ = gfx::Font::Create("DejaVu Sans Mono", 12);
  picture_ = gfx::Surface(panel_.geometry().width, panel_.geometry().height);
  // The overlay id doubles as the open marker that Paint checks.
  overlay_ = panel_.AddOverlay(picture_.bounds());
  Log(kLogChannelTQF, "UI editor opened");
  Rebuild();  // hidden widgets show; the marks are drawn when the page is
  // Rebuild does nothing without a current page, so PageShown would never paint; the tool is
  // painted here instead.
  if (panel_.current_page() == nullptr) Paint();
}

void UIeditor::Close() {
  if (!active_) return;
  active_ = false;
  selected_ = 0;
  drag_edges_ = 0;
  editing_ = false;
  // The overlay goes and the picture is released before Rebuild, and with active_ false the
  // following PageShown paints nothing.
  panel_.RemoveOverlay(overlay_);
  overlay_ = 0;
  picture_ = gfx::Surface();
  for (TQFpage* page : panel_.pages()) {
    // Kept and shown until saved or the program ends.
    if (page->overrides_modified()) {
      Log(kLogChannelTQF, "UI editor closed: the layout of %s is not saved", page->name().c_str());
    }
  }
  // With active_ false this stores false in shows_all_, so hidden widgets hide again.
  Rebuild();
}

int UIeditor::EdgesAt(const gfx::Rect& r, int x, int y) {
  // For a widget 20 wide the grip is min(8, 5) = 5, so a press 3 pixels in from its left side
  // drags the left edge only.
  const int grip_x = std::min(kEdgeGrip, r.width / 4);
  const int grip_y = std::min(kEdgeGrip, r.height / 4);
  int edges = 0;
  if (x < r.x + grip_x) {
    edges |= kLeft;
  } else if (x >= r.right() - grip_x) {
    edges |= kRight;
  }
  if (y < r.y + grip_y) {
    edges |= kTop;
  } else if (y >= r.bottom() - grip_y) {
    edges |= kBottom;
  }
  // A press in the middle moves the whole widget: in Drag, the left edge shifts x and narrows it,
  // and the right edge widens it back by the same dx.
  return edges == 0 ? kAllEdges : edges;
}

bool UIeditor::Touch(platform::DisplayEvent::Kind kind, int x, int y) {
  if (!active_) return false;
  using Kind = platform::DisplayEvent::Kind;
  if (kind == Kind::kTouchDown) {
    // Every touch-down ends any drag still in progress.
    editing_ = false;
    drag_edges_ = 0;
    const gfx::Rect tool = rect();
    if (!tool.Contains(x, y)) {
      PressPage(x, y);
    } else if (y >= tool.y + kFirstRowY) {
      TapRow((y - tool.y - kFirstRowY) / kRowHeight);
    }
  } else if (editing_) {
    Drag(x, y);
    if (kind == Kind::kTouchUp) editing_ = false;
  }
  return true;  // while the editor is open no widget acts
}

void UIeditor::PressPage(int x, int y) {
  TQFwidget* w = Hit(x, y);
  // A press on empty space clears the selection and repaints only when one was held.
  if (w == nullptr) {
    if (selected_ != 0) {
      selected_ = 0;
      Paint();
    }
    return;
  }
  // The first press only selects, and the rebuild repaints the marks. A second press on the same
  // widget starts the drag, with the page recorded so that PageShown can drop the selection when
  // the page changes.
  if (w->id() != selected_) {
    selected_ = w->id();
    selected_page_ = panel_.current_page();
    Rebuild();
    return;
  }
  editing_ = true;
  press_x_ = x;
  press_y_ = y;
  // Drag works from this rectangle and the press point, so each move is measured from the start
  // and errors never build up.
  start_rect_ = w->rect();
  drag_edges_ = EdgesAt(start_rect_, x, y);
}

void UIeditor::Drag(int x, int y) {
  TQFwidget* w = Selected();
  // The selected id may have no widget any more, for example after a page change; the drag stops.
  if (w == nullptr) {
    editing_ = false;
    return;
  }
  const int dx = x - press_x_, dy = y - press_y_;
  gfx::Rect r = start_rect_;
  if (drag_edges_ & kLeft) {
    r.x += dx;
    r.width -= dx;
  }
  if (drag_edges_ & kRight) r.width += dx;
  if (drag_edges_ & kTop) {
    r.y += dy;
    r.height -= dy;
  }
  if (drag_edges_ & kBottom) r.height += dy;
  // An edge dragged past the opposite one stops short of it.
  if (r.width < kMinSize) {
    if (drag_edges_ & kLeft) r.x = start_rect_.right() - kMinSize;
    r.width = kMinSize;
  }
  if (r.height < kMinSize) {
    if (drag_edges_ & kTop) r.y = start_rect_.bottom() - kMinSize;
    r.height = kMinSize;
  }
  // An unchanged rectangle writes no override and rebuilds nothing.
  if (r == w->rect()) return;
  SetOverride(*w, r, w->flags());
}

TQFwidget* UIeditor::Hit(int x, int y) const {
  TQFwidget* selected = Selected();
  // Dragged over others, the selected widget keeps the finger.
  if (selected != nullptr && selected->visible() && selected->Contains(x, y)) return selected;
  TQFwidget* found = nullptr;
  for (TQFwidget* w : panel_.widget_list()) {
    // Table order, as the panel's own hit test: the lower id wins where widgets overlap.
    if (w->visible() && w->Contains(x, y) && (found == nullptr || w->id() < found->id())) {
      found = w;
    }
  }
  return found;
}

TQFwidget* UIeditor::Selected() const {
  return selected_ != 0 ? panel_.widget(selected_) : nullptr;
}

void UIeditor::SetOverride(const TQFwidget& widget, gfx::Rect r, uint32_t flags) {
  TQFpage* page = panel_.current_page();
  // Without a current page there is no page to hold the override, and nothing changes.
  if (page == nullptr) return;
  if (!FitsLayoutFile(widget.name())) {
    Log(kLogChannelTQF, "UI editor: widget %d has no name a layout file can hold ('%s')",
        widget.id(), widget.name().c_str());
    return;
  }
  // Kept reachable on the panel and within what a layout file's 12 bits of pixels hold.
  const PanelGeometry& g = panel_.geometry();
  r.width = std::clamp(r.width, kMinSize, kMaxPixels);
  r.height = std::clamp(r.height, kMinSize, kMaxPixels);
  // Only the origin is kept on the panel: on an 800-pixel-wide panel an x of 900 becomes min(796,
  // 4095) = 796.
  r.x = std::clamp(r.x, 0, std::min(g.width - kMinSize, kMaxPixels));
  r.y = std::clamp(r.y, 0, std::min(g.height - kMinSize, kMaxPixels));
  OverrideEntry entry;
  entry.id = widget.id();
  entry.name = widget.name();
  // Stored with the absolute base, so x 120 is written as 4216.
  entry.x = static_cast<int16_t>(kPixelBase + r.x);
  entry.y = static_cast<int16_t>(kPixelBase + r.y);
  entry.width = static_cast<int16_t>(kPixelBase + r.width);
  entry.height = static_cast<int16_t>(kPixelBase + r.height);
  entry.flags = flags;
  page->SetOverride(entry);
  Rebuild();
}

void UIeditor::ChangeFlags(uint32_t mask, uint32_t value) {
  // Only the bits in `mask` are replaced; the widget's rectangle is kept as it is.
  if (TQFwidget* w = Selected()) SetOverride(*w, w->rect(), (w->flags() & ~mask) | value);
}

void UIeditor::RemoveOverride() {
  TQFpage* page = panel_.current_page();
  // With nothing to remove there is no rebuild.
  if (page == nullptr || selected_ == 0 || page->FindOverride(selected_) == nullptr) return;
  page->RemoveOverride(selected_);
  Rebuild();
}

void UIeditor::SaveLayout() {
  const std::string folder = panel_.LayoutFolder();
  bool ok = true;
  int written = 0;
  for (TQFpage* page : panel_.pages()) {
    // The current page is always written; the other pages only when their overrides changed.
    if (page != panel_.current_page() && !page->overrides_modified()) continue;
    if (page->SaveOverrides(folder)) {
      ++written;
    } else {
      ok = false;
    }
  }
  // PaintTool draws the save row in red while this is false.
  last_save_ok_ = ok;
  Log(kLogChannelTQF, "UI editor: %d page layout(s) saved in %s%s", written, folder.c_str(),
      ok ? "" : ", some could not be written");
  Paint();
}

void UIeditor::TapRow(int row) {
  if (row >= kFirstOptionRow && row < kFirstOptionRow + kOptions) {
    const int option = row - kFirstOptionRow;
    // Only show-all changes which widgets the page shows; the other options only change the marks,
    // so a repaint is enough.
    options_[option] = !options_[option];
    if (option == kShowAllWidgets) {
      Rebuild();
    } else {
      Paint();
    }
    return;
  }
  if (row == kSaveRow) {
    SaveLayout();
    return;
  }
  // The rows from here on act on the selected widget and do nothing without one.
  const TQFwidget* w = Selected();
  if (w == nullptr) return;
  const uint32_t flags = w->flags();
  if (row == kFontRow) {
    // Cycles the font slot: slot 7 becomes 8 % 8 = 0.
    const uint32_t slot = ((flags & kFontMask) >> kFontShift) + 1;
    ChangeFlags(kFontMask, (slot % kFontSlots) << kFontShift);
  } else if (row == kAlignRow) {
    const uint32_t align = ((flags & kAlignMask) >> kAlignShift) + 1;
    // Alignment 10 steps to 11, which wraps to 0.
    ChangeFlags(kAlignMask, (align >= kAlignments ? 0 : align) << kAlignShift);
  } else if (row >= kFirstFlagRow && row < kFirstFlagRow + static_cast<int>(kFlagRows.size())) {
    const uint32_t bit = kFlagRows[row - kFirstFlagRow];
    // Toggles the row's bit: a set bit is cleared, a clear one set.
    ChangeFlags(bit, (flags & bit) ? 0 : bit);
  } else if (row == kRemoveRow) {
    RemoveOverride();
  }
}

std::string UIeditor::RowText(int row) const {
  if (row == kPageRow) {
    const TQFpage* page = panel_.current_page();
    // The padding to a fixed width is trimmed again by PaintTool before drawing.
    return Format("Page: %-40s", page != nullptr ? page->name().c_str() : "");
  }
  if (row >= kFirstOptionRow && row < kFirstOptionRow + kOptions) {
    return kOptionNames[row - kFirstOptionRow];
  }
  if (row == kSaveRow) return "SAVE_LAYOUT";
  const TQFwidget* w = Selected();
  // Without a selection every widget row is empty, so PaintTool skips it.
  if (w == nullptr) return "";
  const gfx::Rect& r = w->rect();
  switch (row) {
    case kWidgetRow:
      return Format("Widget: %-40s", w->name().c_str());
    case kWidgetRow + 1:
      return Format("POS X: %d     ", r.x);
    case kWidgetRow + 2:
      return Format("POS Y: %d     ", r.y);
    case kWidgetRow + 3:
      return Format("WIDTH: %d     ", r.width);
    case kWidgetRow + 4:
      return Format("HEIGHT: %d    ", r.height);
    case kFontRow:
      return FlagNameOf(kFontMask, w->flags() & kFontMask);
    case kAlignRow:
      return FlagNameOf(kAlignMask, w->flags() & kAlignMask);
    case kRemoveRow:
      return "REMOVE_OVERRIDE";
    default:
      break;
  }
  if (row >= kFirstFlagRow && row < kFirstFlagRow + static_cast<int>(kFlagRows.size())) {
    const uint32_t bit = kFlagRows[row - kFirstFlagRow];
    return FlagNameOf(bit, bit);
  }
  return "";
}

void UIeditor::Rebuild() {
  // Relaxed order is enough for this lone flag, which drawing threads only read.
  shows_all_.store(active_ && options_[kShowAllWidgets], std::memory_order_relaxed);
  // Setting the current page by its own name shows it again with the overrides as they are now.
  if (TQFpage* page = panel_.current_page()) panel_.SetPage(page->name());
}

void UIeditor::PageShown() {
  // The selection belongs to the page it was made on.
  if (panel_.current_page() != selected_page_) selected_ = 0;
  Paint();
}

}  // namespace vellora
