// The layout area's picture: the entries with their repeats, the grid, the guides and the
// removal mark, in full or, while an entry is dragged, only where something changed.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "layout/repeat_pattern.h"
#include "panel/layout_area.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {
namespace {

constexpr gfx::Colour kGridColour{222, 222, 222};
constexpr gfx::Colour kGuideColour{245, 178, 190};
constexpr gfx::Colour kFrameColour{64, 64, 64};
constexpr gfx::Colour kNoPreviewColour{200, 200, 200};
constexpr int kGuideWidth = 2;
// The guides' dash-dot pattern: a dash, a gap, a dot, a gap.
constexpr int kDash = 10, kGap = 4, kDot = 2;
// The removal mark hangs above and left of the finger, so that the finger does not hide it.
constexpr int kMarkLeft = 64, kMarkAbove = 128;

bool GridOn() { return TheParameters().ParameterById(kIdLayoutGrid).value() != 0; }

// A dash-dot line 2 pixels wide from `from` along one axis for `length` pixels, by exclusive-or
// and within `clip`.
void XorDashDot(gfx::Painter& painter, int x, int y, int length, bool vertical,
                const gfx::Rect& clip) {
  const int pieces[] = {kDash, kGap, kDot, kGap};
  for (int at = 0, i = 0; at < length; at += pieces[i], i = (i + 1) % 4) {
    if (i % 2 != 0) continue;
    const int n = std::min(pieces[i], length - at);
    const gfx::Rect piece = vertical ? gfx::Rect{x - 1, y + at, kGuideWidth, n}
                                     : gfx::Rect{x + at, y - 1, n, kGuideWidth};
    painter.XorRect(piece.Intersect(clip), kGuideColour);
  }
}

// Where the guides lie on the panel (empty rectangles for none).
std::pair<gfx::Rect, gfx::Rect> GuideRects(const layout::Guides& g, const gfx::Rect& d,
                                           int offset) {
  gfx::Rect across, down;
  if (g.x > 0) across = gfx::Rect{d.x + g.x - 1, d.y, kGuideWidth, d.height}.Intersect(d);
  if (g.y > 0) down = gfx::Rect{d.x, d.y + offset + g.y - 1, d.width, kGuideWidth}.Intersect(d);
  return {across, down};
}

}  // namespace

gfx::Surface Grab(const gfx::Surface& from, const gfx::Rect& rect) {
  gfx::Surface part(rect.width, rect.height);
  if (!part.empty()) gfx::Painter(part).DrawImagePart(from, rect, part.bounds());
  return part;
}

void LayoutArea::Redraw() {
  if (drawing_itself_ || panel_.current_page() != &panel_.main_page()) return;
  const gfx::Rect d = drawing();
  if (d.empty()) return;
  TQFpanel::DrawingLock lock(panel_);
  TQFdc& dc = panel_.dc();
  // The removal mark stays over the new picture while the dragged entry is marked.
  std::optional<Finger> finger = finger_;
  const std::optional<size_t> dragged = editor_.dragged();
  if (!dragged || *dragged >= editor_.entries().size() || !editor_.entries()[*dragged].selected) {
    finger.reset();
  }
  ShowRemovalMark(dc, std::nullopt);
  DropStalePreviews();
  // An emptied layout starts again at the top of the media.
  if (editor_.empty()) offset_ = 0;
  layout_length_ = ComputeLayoutLength();
  DrawContent(dc, d);
  XorGuides(dc, editor_.guides());
  dc.Present(d);
  DrawRulers(dc);
  ShowRemovalMark(dc, finger);
}

int32_t LayoutArea::ComputeLayoutLength() const {
  int32_t length = 0;
  for (const layout::LayoutEntry& e : editor_.entries()) {
    const int32_t rows = e.properties.repeat_height_mm > 0
                             ? editor_.scale().MmToUnits(e.properties.repeat_height_mm)
                             : e.h;
    length = std::max(length, e.properties.y + rows);
  }
  return length;
}

void LayoutArea::DrawContent(TQFdc& dc, const gfx::Rect& clip) {
  dc.Clip(clip);
  dc.RestoreBackground(clip);
  if (GridOn()) DrawGrid(dc, clip);
  for (const layout::LayoutEntry& entry : editor_.entries()) DrawEntry(dc, entry, clip);
  dc.Clip({});
}

void LayoutArea::DrawGrid(TQFdc& dc, const gfx::Rect& clip) {
  const RulerSpacing s = RulerSpacingFor(editor_.scale().mm_per_unit(), centimetres());
  const gfx::Rect d = drawing();
  for (int k = 0;; ++k) {
    const int x = d.x + static_cast<int>(std::lround(k * s.division));
    if (x >= clip.right()) break;
    if (x >= clip.x) dc.Fill({x, clip.y, 1, clip.height}, kGridColour);
  }
  const int first = std::max(0, static_cast<int>(-offset_ / s.division));
  for (int k = first;; ++k) {
    const int y = d.y + offset_ + static_cast<int>(std::lround(k * s.division));
    if (y >= clip.bottom()) break;
    if (y >= clip.y) dc.Fill({clip.x, y, clip.width, 1}, kGridColour);
  }
}

void LayoutArea::DrawEntry(TQFdc& dc, const layout::LayoutEntry& entry, const gfx::Rect& clip) {
  const gfx::Rect r = PanelRect(entry);
  const gfx::Rect visible = r.Intersect(clip);
  if (visible.empty() || entry.w <= 0 || entry.h <= 0) return;
  dc.Clip(visible);
  gfx::Painter& painter = dc.painter();
  if (entry.w < kMinCopy || entry.h < kMinCopy) {
    FillTinyCopies(dc, entry, visible);
  } else {
    DrawCopies(dc, entry, r, visible);
    if (entry.span_w > entry.w || entry.span_h > entry.h) {
      painter.StrokeRounded({r.x + 1, r.y + 1, entry.w - 2, entry.h - 2}, 0, 2, kFrameColour);
    }
  }
  if (entry.selected) {
    if (gfx::SharedSurface icon = panel_.LoadImage("Icon_RemoveImage")) {
      painter.DrawImage(*icon, r.x, r.y);
    }
  }
  dc.Clip(clip);
}

void LayoutArea::DrawCopies(TQFdc& dc, const layout::LayoutEntry& entry, const gfx::Rect& r,
                            const gfx::Rect& visible) {
  const int64_t w = entry.w, h = entry.h;
  const layout::DrawingScale& scale = editor_.scale();
  const storage::JobHeader& header = entry.job->header;
  const int64_t sx = scale.PixelsToUnits(entry.properties.step_x, header.resolution_x);
  const int64_t sy = scale.PixelsToUnits(entry.properties.step_y, header.resolution_y);
  const uint8_t alpha = entry.selected ? 128 : 255;
  const gfx::Surface* image = PreviewFor(entry);
  gfx::Painter& painter = dc.painter();
  // Column and row -1 fill the gaps that the shifts leave at the left and top.
  const int64_t first_column = sx % w != 0 ? -1 : 0;
  const int64_t first_row = sy % h != 0 ? -1 : 0;
  for (int64_t i = first_column; i * w < entry.span_w; ++i) {
    const int64_t left = r.x + i * w;  // the row shifts add less than w
    if (left >= visible.right()) break;
    if (left + 2 * w <= visible.x) continue;
    const int64_t shift_y = layout::CopyAt(i, 0, w, h, sx, sy).y;
    // Only the rows that reach the visible part.
    const int64_t above = (visible.y - r.y - shift_y) / h - 1;
    for (int64_t j = std::max(first_row, above); j * h < entry.span_h; ++j) {
      const layout::CopyOrigin o = layout::CopyAt(i, j, w, h, sx, sy);
      const gfx::Rect copy{static_cast<int>(r.x + o.x), static_cast<int>(r.y + o.y),
                           static_cast<int>(w), static_cast<int>(h)};
      if (copy.y >= visible.bottom()) break;
      if (image == nullptr) {
        dc.Fill(copy, kNoPreviewColour, alpha);
      } else if (image->width() == w && image->height() == h) {
        painter.DrawImage(*image, copy.x, copy.y, alpha);
      } else {
        painter.DrawImageScaled(*image, copy, alpha);
      }
    }
  }
}

void LayoutArea::XorGuides(TQFdc& dc, const layout::Guides& guides) {
  const gfx::Rect d = drawing();
  const auto [across, down] = GuideRects(guides, d, offset_);
  if (!across.empty()) XorDashDot(dc.painter(), d.x + guides.x, d.y, d.height, true, d);
  if (!down.empty()) XorDashDot(dc.painter(), d.x, d.y + offset_ + guides.y, d.width, false, d);
}

void LayoutArea::DrawDragStep(const gfx::Rect& old_rect, const layout::Guides& old_guides,
                              std::optional<Finger> finger) {
  const gfx::Rect d = drawing();
  const std::optional<size_t> index = editor_.dragged();
  if (!index || *index >= editor_.entries().size()) return;
  const gfx::Rect new_rect = PanelRect(editor_.entries()[*index]);
  TQFpanel::DrawingLock lock(panel_);
  TQFdc& dc = panel_.dc();
  const gfx::Rect old_mark = mark_rect_;
  ShowRemovalMark(dc, std::nullopt);
  XorGuides(dc, old_guides);
  // Overlapping places (a short move) are drawn once, together.
  std::vector<gfx::Rect> damaged;
  const gfx::Rect a = old_rect.Intersect(d), b = new_rect.Intersect(d);
  if (!a.Intersect(b).empty()) {
    damaged.push_back(a.Union(b));
  } else {
    for (const gfx::Rect& r : {a, b}) {
      if (!r.empty()) damaged.push_back(r);
    }
  }
  for (const gfx::Rect& r : damaged) DrawContent(dc, r);
  XorGuides(dc, editor_.guides());
  // The ruler marks before the removal mark, which may lie over them and keeps what it covers.
  MoveMarks(dc, MarksOf(old_rect), MarksOf(new_rect));
  ShowRemovalMark(dc, finger);
  for (const gfx::Rect& r : damaged) dc.Present(r);
  for (const layout::Guides& g : {old_guides, editor_.guides()}) {
    const auto [across, down] = GuideRects(g, d, offset_);
    if (!across.empty()) dc.Present(across);
    if (!down.empty()) dc.Present(down);
  }
  if (!old_mark.empty()) dc.Present(old_mark);
}

void LayoutArea::ShowRemovalMark(TQFdc& dc, std::optional<Finger> finger) {
  gfx::Surface& back = panel_.back_surface();
  if (!mark_rect_.empty()) {
    dc.Clip({});
    dc.painter().DrawImage(under_mark_, mark_rect_.x, mark_rect_.y);
    dc.Present(mark_rect_);
    mark_rect_ = {};
    under_mark_ = {};
  }
  finger_ = finger;
  if (!finger) return;
  gfx::SharedSurface icon = panel_.LoadImage("Icon_RemoveImage");
  if (!icon || icon->empty()) return;
  const gfx::Rect rect =
      gfx::Rect{finger->x - kMarkLeft, finger->y - kMarkAbove, icon->width(), icon->height()}
          .Intersect(back.bounds());
  if (rect.empty()) return;
  // The mark may lie over the other views, which do not draw while the area holds the touch:
  // what it covers is kept and put back.
  under_mark_ = Grab(back, rect);
  mark_rect_ = rect;
  dc.Clip({});
  dc.painter().DrawImage(*icon, finger->x - kMarkLeft, finger->y - kMarkAbove);
  dc.Present(rect);
}

}  // namespace vellora
