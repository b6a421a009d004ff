#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "layout/layout_editor.h"
#include "panel/panel_views.h"

namespace vellora {

class TQFdc;
class VLpanel;

// Makes the layout area (the rulers, the grid and the layout being composed) of the main page.
std::unique_ptr<PanelView> MakeLayoutArea(VLpanel& panel);

// The spacing of a ruler: one division is 10 ruler units (10 cm or 10 inches) in pixels, and
// the step between minor ticks. Minor ticks closer than 4 pixels would merge, so they go every
// second tenth then.
struct RulerSpacing {
  double division = 0;  // pixels
  double minor = 0;     // pixels
};
RulerSpacing RulerSpacingFor(double mm_per_unit, bool centimetres);

// The layout's length as the left ruler writes it: "%.1f m" (whole centimetres in metres) or
// "%d in." (whole inches).
std::string FormatLayoutLength(double length_mm, bool centimetres);

// A copy of `rect` of `from` (clipped to it), to be put back later.
gfx::Surface Grab(const gfx::Surface& from, const gfx::Rect& rect);

// The middle of the main page (touch area 2): rulers along the top and down the left side, the
// optional grid, the layout editor's entries with their repeats, the guides while an entry is
// dragged and the layout's length. It takes the area's touches: the corner box toggles the
// ruler unit, the end of the top ruler edits the media width, the left ruler scrolls, a tap
// on an entry drags it and a double tap opens its properties.
//
// Threading: the panel's window thread only; every drawing holds the panel's drawing lock.
class LayoutArea : public PanelView {
 public:
  static constexpr int kRuler = 40;
  // A touch this close to the drawing's top (scrolled) or the left ruler's end jumps.
  static constexpr int kJumpZone = 50;
  // Pixels scrolled down before the up hint shows and a touch near the top goes back up.
  static constexpr int kScrolledHint = 5;

  // What the area opens over the panel; tests answer them without a running loop.
  struct Dialogs {
    // The numeric keyboard on the media width parameter; true when the operator entered a
    // value.
    std::function<bool()> edit_media_width;
    std::function<void(size_t entry)> open_properties;
  };

  explicit LayoutArea(VLpanel& panel);
  ~LayoutArea() override;

  bool OfferTouch(int area, int x, int y, bool double_tap) override;
  void Move(TouchOwner owner, int x, int y) override;
  void Release(TouchOwner owner, int x, int y, bool lifted) override;
  void Redraw() override;
  void Rescroll() override { Redraw(); }

  void set_dialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }
  int scroll_offset() const { return offset_; }
  bool ruler_scrolling() const { return ruler_scrolling_; }
  // The largest bottom edge of the entries in drawing units, as of the last full redraw.
  int32_t layout_length() const { return layout_length_; }
  // The panel rectangles of the area's parts, from touch area 2.
  gfx::Rect drawing() const;
  gfx::Rect top_ruler() const;
  gfx::Rect left_ruler() const;
  gfx::Rect corner() const;
  gfx::Rect media_width_handle() const;
  // The length text the left ruler shows, "" while the layout fits.
  std::string length_text() const;
  std::string unit_text() const;

 private:
  // A preview decoded once per entry, and scaled once per copy size.
  struct Preview {
    gfx::Surface full;
    gfx::Surface scaled;
    gfx::Colour mean;  // what copies too small to show a picture are filled with
  };

  // --- Drawing (layout_area_draw.cc) ---
  // Background, grid and the entries within `clip` (a part of the drawing).
  void DrawContent(TQFdc& dc, const gfx::Rect& clip);
  void DrawEntry(TQFdc& dc, const layout::LayoutEntry& entry, const gfx::Rect& clip);
  // The copies of the entry's image over its span `r`, those reaching `visible`.
  void DrawCopies(TQFdc& dc, const layout::LayoutEntry& entry, const gfx::Rect& r,
                  const gfx::Rect& visible);
  void DrawGrid(TQFdc& dc, const gfx::Rect& clip);
  // The guides by exclusive-or: a second call with the same guides removes them.
  void XorGuides(TQFdc& dc, const layout::Guides& guides);
  // The entry's span on the panel (not clipped).
  gfx::Rect PanelRect(const layout::LayoutEntry& entry) const;
  int32_t ComputeLayoutLength() const;
  bool centimetres() const;
  const gfx::Surface* PreviewFor(const layout::LayoutEntry& entry);
  // Copies smaller than this across or down show only the preview's mean colour: a tiny image
  // repeated over the media would otherwise be hundreds of thousands of draws.
  static constexpr int kMinCopy = 8;
  // The span of an entry with tiny copies, in the preview's mean colour.
  void FillTinyCopies(TQFdc& dc, const layout::LayoutEntry& entry, const gfx::Rect& visible);
  void DropStalePreviews();
  // A drag step: only the entry's old and new places, the guides, the rulers and the removal
  // mark are drawn again.
  struct Finger {
    int x = 0;
    int y = 0;
  };
  void DrawDragStep(const gfx::Rect& old_rect, const layout::Guides& old_guides,
                    std::optional<Finger> finger);
  // The removal mark that follows the finger, over whatever is there (kept to put back);
  // nullopt only puts back what the mark covered.
  void ShowRemovalMark(TQFdc& dc, std::optional<Finger> finger);

  // --- Rulers (layout_rulers.cc) ---
  void DrawRulers(TQFdc& dc);
  void DrawTopRuler(TQFdc& dc, const RulerSpacing& s, bool centimetres);
  void DrawLeftRuler(TQFdc& dc, const RulerSpacing& s, bool centimetres);
  void DrawCorner(TQFdc& dc);
  // The dragged entry's edges on the rulers.
  struct Marks {
    gfx::Rect top;
    gfx::Rect left;
  };
  std::optional<gfx::Rect> DraggedRect() const;
  Marks MarksOf(std::optional<gfx::Rect> entry) const;
  void DrawMarks(TQFdc& dc, const Marks& marks);
  // Puts the rulers back under `from` and draws `to`, presenting only these.
  void MoveMarks(TQFdc& dc, const Marks& from, const Marks& to);
  bool continues_below() const;

  // --- Touches (layout_area_touch.cc) ---
  void EditMediaWidth();
  bool TouchLeftRuler(int y);
  bool TouchEntry(int x, int y, bool double_tap);
  layout::Point ToUnits(int x, int y) const;

  VLpanel& panel_;
  layout::LayoutEditor& editor_;
  Dialogs dialogs_;
  int offset_ = 0;  // 0 or negative: the drawing's vertical scroll
  int32_t layout_length_ = 0;
  bool ruler_scrolling_ = false;
  int anchor_ = 0;      // finger y minus the offset when ruler scrolling began
  layout::Point grab_;  // where the dragged entry was taken, in drawing units
  // Set while the area itself changes the editor: the editor's change hook then draws nothing,
  // since the area draws what changed.
  bool drawing_itself_ = false;
  std::map<uint32_t, Preview> previews_;  // by entry id
  // The removal mark's place and what it covers, while it is shown.
  gfx::Rect mark_rect_;
  gfx::Surface under_mark_;
  std::optional<Finger> finger_;  // where the mark follows the finger
  // The rulers as last drawn, without the dragged entry's marks.
  gfx::Surface top_picture_;
  gfx::Surface left_picture_;
};

}  // namespace vellora
