/*
 * Builds a modal chooser: the constructor translates the title and items, fixes the column count
 * and calls Layout, which measures text to size the cells and picks the window's place and visible
 * rows. The geometry helpers (item area, item cells, scroll buttons, track, thumb) all derive from
 * rect(), first_row_ and these sizes, so painting and touch handling agree. TouchDown records what
 * was pressed, TouchMove drags the thumb and TouchUp closes with an item's 1-based index or 0.
 * Popup runs one modal and turns any negative result into 0.
 */
#include "ui/popup.h"

#include <algorithm>

#include "framework/translations.h"
#include "ui/dc.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Opacity of the frame face drawn behind each item cell.
constexpr uint8_t kCellAlpha = 64;
constexpr uint32_t kEscape = 27;
// Smallest thumb height in pixels, so a long list still leaves something to grab.
constexpr int kMinThumb = 20;
constexpr gfx::Colour kTextColour{240, 244, 248};
constexpr gfx::Colour kSeparatorColour{150, 165, 185};

}  // namespace

TQFpopup::TQFpopup(TQFpanel& panel, const TQFwidget* anchor, const std::string& title,
                   const std::vector<std::string>& items, uint32_t flags)
    : TQFmodal(panel, {}), title_(Translate(title)) {
  items_.reserve(items.size());
  // Empty items stay empty so that they remain separators.
  for (const std::string& item : items) items_.push_back(item.empty() ? item : Translate(item));
  // The column count from the low flag bits is at least 1 and, after the clamp, at most the item
  // count: 4 columns with 3 items give 3.
  columns_ = std::max<int>(1, static_cast<int>(flags & kColumnsMask));
  columns_ = std::clamp(columns_, 1, std::max<int>(1, static_cast<int>(items_.size())));
  Layout(anchor);
}

void TQFpopup::Layout(const TQFwidget* anchor) {
  const TQFpanel::Geometry& g = panel_.geometry();
  int text_width = 0, title_width = 0;
  {
    TQFpanel::DrawingLock lock(panel_);
    panel_.dc().SelectFont(UI_FONT_DEFAULT);
    for (const std::string& item : items_) {
      text_width = std::max(text_width, panel_.dc().MeasureText(item).width);
    }
    if (!title_.empty()) title_width = panel_.dc().MeasureText(title_).width;
  }
  // The largest of the minimum, the widest item plus margins, the anchor's width shared among the
  // columns and the title width per column rounded up; a 410-pixel title over 2 columns needs (430
  // + 1) / 2 = 215.
  cell_width_ = std::max({kMinCellWidth, text_width + 2 * kTextMargin,
                          anchor != nullptr ? anchor->rect().width / columns_ : 0,
                          (title_width + 2 * kTextMargin + columns_ - 1) / columns_});
  // Even the widest texts leave room for the scroll column on the panel.
  cell_width_ = std::min(cell_width_, (g.width - kScrollWidth) / columns_);
  // Rows round up: 7 items in 3 columns give 3 rows.
  total_rows_ = static_cast<int>((items_.size() + columns_ - 1) / columns_);
  const int title_height = title_.empty() ? 0 : kTitleHeight;
  const int wanted = std::min(total_rows_, kMaxRows);
  auto rows_in = [&](int room) { return std::max(0, (room - title_height) / kRowHeight); };
  int y = 0;
  if (anchor != nullptr) {
    const gfx::Rect a = anchor->rect();
    const int below = g.height - a.bottom(), above = a.y;
    // Opens downward when the wanted rows fit below, or when they fit on neither side and there is
    // at least as much room below.
    const bool down = rows_in(below) >= wanted || (rows_in(above) < wanted && below >= above);
    visible_rows_ = std::min(wanted, rows_in(down ? below : above));
    // A scroll column needs two rows beside it.
    visible_rows_ = std::max(visible_rows_, std::min(total_rows_, 2));
    const int height = title_height + visible_rows_ * kRowHeight;
    y = down ? a.bottom() : a.y - height;
  } else {
    // Without an anchor the rows are limited by the whole panel height and the window is centred
    // vertically on the last touch.
    visible_rows_ = std::max(std::min(wanted, rows_in(g.height)), std::min(total_rows_, 2));
    y = panel_.LastTouch().y - (title_height + visible_rows_ * kRowHeight) / 2;
  }
  const int width = columns_ * cell_width_ + (scrolls() ? kScrollWidth : 0);
  const int height = title_height + visible_rows_ * kRowHeight;
  int x = anchor != nullptr ? anchor->rect().x : panel_.LastTouch().x - width / 2;
  // Clamping keeps the window inside the panel; one wider than the panel is pinned to x 0.
  x = std::clamp(x, 0, std::max(0, g.width - width));
  y = std::clamp(y, 0, std::max(0, g.height - height));
  set_rect({x, y, width, height});
}

gfx::Rect TQFpopup::items_area() const {
  const int title_height = title_.empty() ? 0 : kTitleHeight;
  return {rect().x, rect().y + title_height, columns_ * cell_width_, visible_rows_ * kRowHeight};
}

gfx::Rect TQFpopup::ItemRect(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return {};
  // Items fill the grid row by row: index 7 with 3 columns is row 2, column 1, shown only while
  // row 2 lies within the visible_rows_ rows from first_row_.
  const int row = index / columns_ - first_row_;
  if (row < 0 || row >= visible_rows_) return {};
  const gfx::Rect area = items_area();
  return {area.x + index % columns_ * cell_width_, area.y + row * kRowHeight, cell_width_,
          kRowHeight};
}

int TQFpopup::ItemAt(int x, int y) const {
  const gfx::Rect area = items_area();
  if (!area.Contains(x, y)) return -1;
  // The inverse of ItemRect: the touched row is offset by first_row_, so the same point picks
  // another item after scrolling; cells past the last item give -1.
  const int index = ((y - area.y) / kRowHeight + first_row_) * columns_ + (x - area.x) / cell_width_;
  return index < static_cast<int>(items_.size()) ? index : -1;
}

gfx::Rect TQFpopup::up_button() const {
  const gfx::Rect area = items_area();
  return {area.right(), area.y, kScrollWidth, kScrollWidth};
}

gfx::Rect TQFpopup::down_button() const {
  const gfx::Rect area = items_area();
  return {area.right(), area.bottom() - kScrollWidth, kScrollWidth, kScrollWidth};
}

gfx::Rect TQFpopup::track() const {
  const gfx::Rect up = up_button();
  return {up.x, up.bottom(), kScrollWidth, down_button().y - up.bottom()};
}

gfx::Rect TQFpopup::thumb() const {
  if (!scrolls()) return {};
  const gfx::Rect t = track();
  // Height is the visible share of the track, between kMinThumb and the track; the top moves
  // linearly over the free space. Track 200 with 5 of 20 rows: height 50, and at first_row_ 15 the
  // top is 150 down.
  const int height = std::min(t.height, std::max(kMinThumb, t.height * visible_rows_ / total_rows_));
  const int range = total_rows_ - visible_rows_;
  return {t.x + 4, t.y + (t.height - height) * first_row_ / range, kScrollWidth - 8, height};
}

void TQFpopup::ScrollTo(int row) {
  // Clamped to 0..total_rows_ - visible_rows_; redraws only when the row changes.
  row = std::clamp(row, 0, total_rows_ - visible_rows_);
  if (row == first_row_) return;
  first_row_ = row;
  Redraw();
}

void TQFpopup::Paint(TQFdc& dc) {
  const FrameworkImages& images = panel_.framework_images();
  const gfx::SharedSurface frame = images.Get("TQF/Popup_frame");
  dc.DrawFace(*images.Get("TQF/Popup_ground"), rect());
  dc.SelectFont(UI_FONT_DEFAULT);
  dc.SetTextColour(kTextColour);
  if (!title_.empty()) {
    const gfx::Rect bar{rect().x, rect().y, rect().width, kTitleHeight};
    dc.DrawFace(*frame, bar);
    dc.DrawText(bar, title_, gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true);
  }
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    const gfx::Rect cell = ItemRect(i);
    if (cell.empty()) continue;
    // A separator is a 2-pixel line across the cell's middle, with no face and no text.
    if (items_[i].empty()) {
      dc.Fill({cell.x + kTextMargin, cell.y + cell.height / 2 - 1, cell.width - 2 * kTextMargin,
               2},
              kSeparatorColour);
      continue;
    }
    dc.DrawFace(*frame, cell, kCellAlpha);
    const gfx::Rect text{cell.x + kTextMargin, cell.y, cell.width - 2 * kTextMargin, cell.height};
    dc.DrawText(text, items_[i], gfx::HAlign::kLeft, gfx::VAlign::kMiddle, true);
  }
  if (!scrolls()) return;
  dc.DrawImageScaled(*images.Get("TQF/Scrollbar_up"), up_button());
  dc.DrawImageScaled(*images.Get("TQF/Scrollbar_down"), down_button());
  dc.Fill(thumb(), kThumbColour);
}

void TQFpopup::TouchDown(bool, int x, int y) {
  // Scroll buttons and the track act at once; items and outside taps are only recorded and act on
  // TouchUp. A press on a separator records nothing.
  pressed_ = Target::kNone;
  if (!rect().Contains(x, y)) {
    pressed_ = Target::kOutside;
  } else if (scrolls() && up_button().Contains(x, y)) {
    ScrollTo(first_row_ - 1);
  } else if (scrolls() && down_button().Contains(x, y)) {
    ScrollTo(first_row_ + 1);
  } else if (scrolls() && thumb().Contains(x, y)) {
    pressed_ = Target::kThumb;
    drag_offset_ = y - thumb().y;
  } else if (scrolls() && track().Contains(x, y)) {
    // Beside the thumb: a page towards the finger.
    ScrollTo(first_row_ + (y < thumb().y ? -visible_rows_ : visible_rows_));
  } else if (const int item = ItemAt(x, y); item >= 0 && !items_[item].empty()) {
    pressed_ = Target::kItem;
    pressed_item_ = item;
  }
}

void TQFpopup::TouchMove(bool, int, int y) {
  if (pressed_ != Target::kThumb) return;
  const gfx::Rect t = track();
  const int free = t.height - thumb().height;
  if (free <= 0) return;
  const int range = total_rows_ - visible_rows_;
  const int top = y - drag_offset_ - t.y;
  // Rounds the grabbed thumb's top back to a row: 150 free pixels for a range of 15 make 10 pixels
  // a row, so a top of 74 gives (74 * 15 + 75) / 150 = 7. A top above the track is clamped by
  // ScrollTo.
  ScrollTo((top * range + free / 2) / free);
}

void TQFpopup::TouchUp(bool, int x, int y) {
  const Target pressed = pressed_;
  // Cleared first, so a second TouchUp without a TouchDown does nothing.
  pressed_ = Target::kNone;
  if (pressed == Target::kOutside && !rect().Contains(x, y)) {
    Close(0);
  } else if (pressed == Target::kItem && ItemAt(x, y) == pressed_item_) {
    // Plus one so that 0 stays free for a cancel.
    Close(pressed_item_ + 1);
  }
}

bool TQFpopup::OnChar(uint32_t key) {
  // Any other key is reported as not handled.
  if (key != kEscape) return false;
  Close(0);
  return true;
}

int Popup(TQFpanel& panel, const TQFwidget* anchor, const std::string& title,
          const std::vector<std::string>& items, uint32_t flags) {
  // Nothing to choose from: nothing to show.
  if (items.empty()) return 0;
  TQFpopup popup(panel, anchor, title, items, flags);
  // The program closing ends every window: for the caller that is a cancel.
  return std::max(0, popup.RunModal());
}

}  // namespace vellora
