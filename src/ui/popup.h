#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "ui/modal.h"

namespace vellora {

class TQFwidget;

// A list of items to choose one from, next to the widget that opened it: below the widget when
// it fits, otherwise above, always inside the panel. Items sit in a grid of cells; an empty
// item is a separator. When the rows do not fit, a scroll column at the right shows the rest.
// A tap on an item closes it with the item's 1-based index; a tap outside (or Escape) with 0.
//
// Threading: window thread only.
class TQFpopup : public TQFmodal {
 public:
  // The low bits of the flags: the number of columns (0 is one).
  static constexpr uint32_t kColumnsMask = 0x0f;
  static constexpr int kRowHeight = 50;
  static constexpr int kTitleHeight = 44;
  static constexpr int kScrollWidth = 40;
  static constexpr int kMinCellWidth = 160;
  // Longer lists scroll rather than cover the panel.
  static constexpr int kMaxRows = 12;
  static constexpr int kTextMargin = 10;
  static constexpr gfx::Colour kThumbColour{124, 165, 210};

  // `anchor` nullptr: centred on the last touch.
  TQFpopup(TQFpanel& panel, const TQFwidget* anchor, const std::string& title,
           const std::vector<std::string>& items, uint32_t flags = 0);

  // The pixel rectangle of item `index` (0-based) while it is scrolled into view; empty when
  // it is not shown.
  gfx::Rect ItemRect(int index) const;
  bool scrolls() const { return visible_rows_ < total_rows_; }
  int first_row() const { return first_row_; }
  gfx::Rect up_button() const;
  gfx::Rect down_button() const;
  gfx::Rect thumb() const;

 protected:
  void Paint(TQFdc& dc) override;
  void TouchDown(bool no_widget, int x, int y) override;
  void DoubleTap(bool no_widget, int x, int y) override { TouchDown(no_widget, x, y); }
  void TouchMove(bool no_widget, int x, int y) override;
  void TouchUp(bool no_widget, int x, int y) override;
  bool OnChar(uint32_t key) override;

 private:
  enum class Target { kNone, kOutside, kItem, kThumb };
  // Sizes the grid and places the window for the anchor (or the last touch).
  void Layout(const TQFwidget* anchor);
  int ItemAt(int x, int y) const;  // -1 for none
  gfx::Rect items_area() const;
  gfx::Rect track() const;
  void ScrollTo(int row);

  std::string title_;
  std::vector<std::string> items_;
  int columns_ = 1;
  int cell_width_ = kMinCellWidth;
  int total_rows_ = 0;
  int visible_rows_ = 0;
  int first_row_ = 0;
  Target pressed_ = Target::kNone;
  int pressed_item_ = -1;
  int drag_offset_ = 0;  // from the thumb's top to the finger
};

// Opens a popup (see TQFpopup) and returns the chosen item's 1-based index, 0 when cancelled,
// when the program closes meanwhile or when there are no items. Window thread.
int Popup(TQFpanel& panel, const TQFwidget* anchor, const std::string& title,
          const std::vector<std::string>& items, uint32_t flags = 0);

}  // namespace vellora
