// The layout area's rulers: centimetres or inches across the media and along it, the scroll
// hints, the layout's length, the unit in the corner box and the dragged entry's edges.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/layout_area.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {
namespace {

constexpr gfx::Colour kMinorColour{144, 144, 144};
constexpr gfx::Colour kMajorColour{64, 64, 64};
constexpr gfx::Colour kMarkColour{255, 128, 128};
constexpr int kMarkWidth = 2;   // the dragged entry's edges
constexpr int kMajorFrom = 20;  // major ticks start this far into the ruler
constexpr int kMinorLength = 10;
constexpr int kHalfLength = 14;   // the fifth minor tick, half a division
constexpr int kLengthStrip = 16;  // the left ruler's end, where the length is written
constexpr int kMinMinorStep = 4;  // closer minor ticks would merge

// The tick lengths of one division, from its major tick: (offset in pixels, length).
template <typename Tick>
void DivisionTicks(const RulerSpacing& s, Tick tick) {
  // A minor step of one tenth gives m = 1..9, and m = 5 lands on five tenths, drawn longer as the
  // half mark. A step of two tenths gives 2, 4, 6 and 8, so there is no half mark. The half-pixel
  // slack keeps a rounding error from drawing a minor tick on the next major tick.
  const double tenth = s.division / 10;
  for (int m = 1; m * s.minor < s.division - 0.5; ++m) {
    const int tenths = static_cast<int>(std::lround(m * s.minor / tenth));
    tick(m * s.minor, tenths == 5 ? kHalfLength : kMinorLength);
  }
}

}  // namespace

RulerSpacing RulerSpacingFor(double mm_per_unit, bool centimetres) {
  // Written as !(x > 0) so that NaN also gives zero spacing; DrawRulers then skips the ticks.
  if (!(mm_per_unit > 0)) return {};
  RulerSpacing s;
  // One division is 100 mm (10 cm) or 254 mm (10 in) in drawing units. Example: 2 mm per unit in
  // centimetres gives 50 with minor ticks every 5; 10 mm per unit in inches gives 25.4, whose
  // tenth (2.54) is under 4, so minor ticks go every 5.08.
  s.division = (centimetres ? 100.0 : 254.0) / mm_per_unit;
  s.minor = s.division / 10 < kMinMinorStep ? s.division / 5 : s.division / 10;
  return s;
}

std::string FormatLayoutLength(double length_mm, bool centimetres) {
  char text[32];
  if (centimetres) {
    // Rounds to whole centimetres, then divides by 100 for metres: 12340 mm gives 1234 cm, written
    // "12.3 m".
    std::snprintf(text, sizeof text, "%.1f m", std::round(length_mm / 10) / 100);
  } else {
    // Example: 1000 mm is 39.37 inches, written "39 in.".
    std::snprintf(text, sizeof text, "%d in.", static_cast<int>(std::lround(length_mm / 25.4)));
  }
  return text;
}

bool LayoutArea::centimetres() const {
  // A non-zero unit parameter means centimetres; a tap on the corner box switches it between 0 and
  // 1.
  return TheParameters().ParameterById(kIdLayoutUnit).value() != 0;
}

std::string LayoutArea::unit_text() const { return centimetres() ? "cm" : "inch"; }

// Uses the length from the last full redraw. Example: length 900, offset -200 and a drawing 600
// high give 700 > 600, so the layout continues below.
bool LayoutArea::continues_below() const { return layout_length_ + offset_ > drawing().height; }

std::string LayoutArea::length_text() const {
  if (!continues_below()) return "";
  return FormatLayoutLength(layout_length_ * editor_.scale().mm_per_unit(), centimetres());
}

void LayoutArea::DrawRulers(TQFdc& dc) {
  const RulerSpacing s = RulerSpacingFor(editor_.scale().mm_per_unit(), centimetres());
  // Each ruler gets its background back first, then the ruler image over it: faint (alpha 55) on
  // the top ruler and opaque on the left one.
  gfx::SharedSurface background = panel_.LoadImage("Ruler_Background");
  const gfx::Rect top = top_ruler(), left = left_ruler(), box = corner();
  for (const auto& [rect, alpha] : {std::pair{top, 55}, std::pair{left, 255}}) {
    dc.Clip(rect);
    dc.RestoreBackground(rect);
    if (background) dc.DrawImageScaled(*background, rect, static_cast<uint8_t>(alpha));
  }
  dc.painter().SetFont(panel_.small_font());
  dc.SetTextColour(kMajorColour);
  if (s.division > 0) {
    DrawTopRuler(dc, s, centimetres());
    DrawLeftRuler(dc, s, centimetres());
  }
  DrawCorner(dc);
  dc.Clip({});
  // A drag moves only the marks: the rulers under them come back from these.
  top_picture_ = Grab(panel_.back_surface(), top);
  left_picture_ = Grab(panel_.back_surface(), left);
  const Marks marks = MarksOf(DraggedRect());
  DrawMarks(dc, marks);
  for (const gfx::Rect& r : {top, left, box}) dc.Present(r);
}

std::optional<gfx::Rect> LayoutArea::DraggedRect() const {
  const std::optional<size_t> index = editor_.dragged();
  // A stale index counts as no drag.
  if (!index || *index >= editor_.entries().size()) return std::nullopt;
  return PanelRect(editor_.entries()[*index]);
}

LayoutArea::Marks LayoutArea::MarksOf(std::optional<gfx::Rect> entry) const {
  // No entry gives empty rectangles, which MoveMarks and DrawMarks pass over.
  if (!entry) return {};
  const gfx::Rect top = top_ruler(), left = left_ruler();
  // A strip 2 pixels wide at the entry's left edge on the top ruler and at its top edge on the
  // left ruler. Each strip is clipped to its ruler, so an entry scrolled out of the left ruler has
  // an empty left mark.
  return {gfx::Rect{entry->x, top.y, kMarkWidth, top.height}.Intersect(top),
          gfx::Rect{left.x, entry->y, left.width, kMarkWidth}.Intersect(left)};
}

void LayoutArea::DrawMarks(TQFdc& dc, const Marks& marks) {
  dc.Clip({});
  for (const gfx::Rect& r : {marks.top, marks.left}) dc.Fill(r, kMarkColour);
}

void LayoutArea::MoveMarks(TQFdc& dc, const Marks& from, const Marks& to) {
  // Before the first full ruler drawing there is nothing to put back, so the rulers are drawn
  // whole, with the marks of the current drag.
  if (top_picture_.empty() || left_picture_.empty()) {
    DrawRulers(dc);
    return;
  }
  const gfx::Rect top = top_ruler(), left = left_ruler();
  for (const auto& [r, picture, at] :
       {std::tuple{from.top, &top_picture_, top}, std::tuple{from.left, &left_picture_, left}}) {
    if (r.empty()) continue;
    // The clip limits the whole saved picture, drawn at the ruler's origin, to the old mark's
    // strip.
    dc.Clip(r);
    dc.DrawImage(*picture, at.x, at.y);
  }
  DrawMarks(dc, to);
  for (const gfx::Rect& r : {from.top, from.left, to.top, to.left}) {
    if (!r.empty()) dc.Present(r);
  }
}

void LayoutArea::DrawTopRuler(TQFdc& dc, const RulerSpacing& s, bool /*centimetres*/) {
  const gfx::Rect t = top_ruler();
  dc.Clip(t);
  // Major ticks go from the ruler's left edge every division, labelled 0, 10, 20… in ruler units.
  for (int k = 0; k * s.division <= t.width; ++k) {
    const double at = t.x + k * s.division;
    const int x = static_cast<int>(std::lround(at));
    dc.Fill({x, t.y + kMajorFrom, 1, t.height - kMajorFrom}, kMajorColour);
    // At the ends the label stands beside its tick, so that "0" and the last one show whole.
    gfx::Rect box{x - 20, t.y + 2, 40, kMajorFrom - 2};
    gfx::HAlign align = gfx::HAlign::kCenter;
    // Example: at k = 0, x is the ruler's left edge and the centred box would start 20 pixels
    // before it, so the label starts 2 pixels right of the tick. At the far end the box runs from
    // x - 42 to x - 2, aligned right.
    if (box.x < t.x) {
      box.x = x + 2;
      align = gfx::HAlign::kLeft;
    } else if (box.right() > t.right()) {
      box.x = x - 42;
      align = gfx::HAlign::kRight;
    }
    dc.DrawText(box, std::to_string(k * 10), align, gfx::VAlign::kMiddle, false);
    DivisionTicks(s, [&](double d, int length) {
      // Minor ticks hang up from the ruler's bottom edge.
      dc.Fill({static_cast<int>(std::lround(at + d)), t.bottom() - length, 1, length},
              kMinorColour);
    });
  }
}

void LayoutArea::DrawLeftRuler(TQFdc& dc, const RulerSpacing& s, bool centimetres) {
  const gfx::Rect l = left_ruler();
  const bool below = continues_below();
  // The length and the down hint take the ruler's end.
  const gfx::Rect ticks{l.x, l.y, l.width, l.height - (below ? kLengthStrip : 0)};
  // The hints lie over the labels' column: a label they would cover is left out.
  const gfx::SharedSurface up =
      offset_ < -kScrolledHint ? panel_.LoadImage("Icon_RulerUp") : nullptr;
  const gfx::SharedSurface down = below ? panel_.LoadImage("Icon_RulerDown") : nullptr;
  const gfx::Rect up_rect = up ? gfx::Rect{l.x, l.y, up->width(), up->height()} : gfx::Rect{};
  const gfx::Rect down_rect =
      down ? gfx::Rect{l.x, l.bottom() - kLengthStrip - down->height(), down->width(),
                       down->height()}
           : gfx::Rect{};
  dc.Clip(ticks);
  // Starts at least one division above the ruler's top so that a division cut by the top edge
  // still gets its minor ticks; the clip hides what lies above. Example: offset -250 and division
  // 100 give 2 - 1 = 1.
  const int first = std::max(0, static_cast<int>(-offset_ / s.division) - 1);
  for (int k = first; l.y + offset_ + k * s.division < ticks.bottom(); ++k) {
    const double at = l.y + offset_ + k * s.division;
    const int y = static_cast<int>(std::lround(at));
    dc.Fill({l.x + kMajorFrom, y, l.width - kMajorFrom, 1}, kMajorColour);
    const gfx::Rect label{l.x + 2, y + 1, 20, 14};
    // The label sits just below its major tick in the ruler's left column.
    if (label.Intersect(up_rect).empty() && label.Intersect(down_rect).empty()) {
      dc.DrawText(label, std::to_string(k * 10), gfx::HAlign::kLeft, gfx::VAlign::kTop, false);
    }
    DivisionTicks(s, [&](double d, int length) {
      dc.Fill({l.right() - length, static_cast<int>(std::lround(at + d)), length, 1}, kMinorColour);
    });
  }
  // The clip widens to the whole ruler so that the hints and the length can go into the strip kept
  // free of ticks.
  dc.Clip(l);
  if (up) dc.DrawImage(*up, up_rect.x, up_rect.y, 128);
  if (down) dc.DrawImage(*down, down_rect.x, down_rect.y, 128);
  if (below) {
    dc.DrawText({l.x, l.bottom() - kLengthStrip, l.width, kLengthStrip},
                FormatLayoutLength(layout_length_ * editor_.scale().mm_per_unit(), centimetres),
                gfx::HAlign::kCenter, gfx::VAlign::kMiddle, false);
  }
}

void LayoutArea::DrawCorner(TQFdc& dc) {
  const gfx::Rect box = corner();
  dc.Clip(box);
  dc.RestoreBackground(box);
  // Shows "cm" or "inch" for the current unit.
  dc.DrawText(box, unit_text(), gfx::HAlign::kCenter, gfx::VAlign::kMiddle, false);
}

}  // namespace vellora
