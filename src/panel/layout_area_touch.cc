// The layout area's touches: the ruler unit, the media width, scrolling on the left ruler,
// dragging entries and opening their properties.

#include <algorithm>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/layout_area.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {
namespace {

constexpr int kEndMargin = 100;  // a jump to the end leaves this much below the layout

// Sets a flag for the length of a scope.
class Flag {
 public:
  explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
  ~Flag() { flag_ = false; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

layout::Point LayoutArea::ToUnits(int x, int y) const {
  const gfx::Rect d = drawing();
  return {x - d.x, y - d.y - offset_};
}

bool LayoutArea::OfferTouch(int area, int x, int y, bool double_tap) {
  if (area != 2) return false;
  if (corner().Contains(x, y)) {
    TQFparameter& unit = TheParameters().ParameterById(kIdLayoutUnit);
    unit.SetNumber(unit.value() != 0 ? 0 : 1);
    Redraw();
    return false;
  }
  if (media_width_handle().Contains(x, y)) EditMediaWidth();
  if (left_ruler().Contains(x, y)) return TouchLeftRuler(y);
  return TouchEntry(x, y, double_tap);
}

void LayoutArea::EditMediaWidth() {
  const double before = TheParameters().ParameterById(kIdMediaWidth).value();
  if (!dialogs_.edit_media_width || !dialogs_.edit_media_width()) return;
  panel_.ApplyMediaWidth(before);
  Redraw();
}

bool LayoutArea::TouchLeftRuler(int y) {
  const gfx::Rect d = drawing();
  const int32_t length = ComputeLayoutLength();
  if (offset_ < -kScrolledHint && y < d.y + kJumpZone) {
    offset_ = 0;
  } else if (length <= d.height || y < left_ruler().bottom() - kJumpZone) {
    ruler_scrolling_ = true;
    anchor_ = y - offset_;
    return true;
  } else {
    offset_ = std::min(0, d.height - length - kEndMargin);
  }
  Redraw();
  return false;
}

bool LayoutArea::TouchEntry(int x, int y, bool double_tap) {
  // Entries under the rulers (scrolled away) are not for the taking.
  if (!drawing().Contains(x, y)) return false;
  const layout::Point p = ToUnits(x, y);
  const auto& entries = editor_.entries();
  for (size_t i = entries.size(); i-- > 0;) {
    const layout::Rect s = entries[i].span();
    if (p.x < s.x || p.y < s.y || p.x >= s.x + s.w || p.y >= s.y + s.h) continue;
    if (double_tap) {
      if (dialogs_.open_properties) dialogs_.open_properties(i);
      return false;
    }
    editor_.BeginDrag(i, p);
    grab_ = p;
    TQFpanel::DrawingLock lock(panel_);
    MoveMarks(panel_.dc(), {}, MarksOf(DraggedRect()));  // the entry's edges show on them
    return true;
  }
  return false;
}

void LayoutArea::Move(TouchOwner owner, int x, int y) {
  if (owner != TouchOwner::kLayoutArea) return;
  if (ruler_scrolling_) {
    const int offset = std::min(0, y - anchor_);
    if (offset == offset_) return;
    offset_ = offset;
    Redraw();
    return;
  }
  const std::optional<size_t> index = editor_.dragged();
  if (!index || *index >= editor_.entries().size()) return;
  const gfx::Rect old_rect = PanelRect(editor_.entries()[*index]);
  const layout::Guides old_guides = editor_.guides();
  {
    Flag quiet(drawing_itself_);
    editor_.DragEntry(ToUnits(x, y));
  }
  std::optional<Finger> finger;
  if (editor_.entries()[*index].selected) finger = Finger{x, y};
  DrawDragStep(old_rect, old_guides, finger);
}

void LayoutArea::Release(TouchOwner owner, int /*x*/, int /*y*/, bool lifted) {
  if (owner != TouchOwner::kLayoutArea) return;
  ruler_scrolling_ = false;
  if (editor_.dragged()) {
    Flag quiet(drawing_itself_);
    // A window that took the finger away ends the drag where it began: nothing is removed.
    if (!lifted) editor_.DragEntry(grab_);
    editor_.DropEntry();
  }
  Redraw();
}

}  // namespace vellora
