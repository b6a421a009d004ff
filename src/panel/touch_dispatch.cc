/*
 * Routes touches on the main page. MainPageTouchAreas computes the area rectangles that
 * TouchState::AreaAt tests, and ClassifyGesture turns a movement into a direction. TouchDispatch
 * takes a touch-down through its refusals, then offers it to the source, layout and job views in
 * that order. The view that accepts becomes state_.owner, and moves, long presses and the release
 * then go only to it. TouchUp hands the panel back to nobody, so a touch-down arriving before that
 * release is refused as owned.
 */
#include "panel/touch_dispatch.h"

#include <cstdlib>

namespace vellora {
namespace {

// Movements below this many pixels on both axes are taps.
constexpr int kGestureSlop = 10;

}  // namespace

Gesture ClassifyGesture(int dx, int dy) {
  // Example: (4, -9) is below 10 on both axes and gives kNone; (12, -12) is a tie, so it is
  // vertical, and dy < 0 gives kUp.
  if (std::abs(dx) < kGestureSlop && std::abs(dy) < kGestureSlop) return Gesture::kNone;
  if (std::abs(dy) < std::abs(dx)) return dx >= 0 ? Gesture::kRight : Gesture::kLeft;
  return dy < 0 ? Gesture::kUp : Gesture::kDown;
}

int TouchState::AreaAt(int x, int y) const {
  for (int i = 0; i < kTouchAreaCount; ++i) {
    const gfx::Rect& r = areas[static_cast<size_t>(i)];
    // The comparisons are strict, so a point on an edge is in no area; the first match wins, and
    // index i answers area i + 1.
    if (x > r.x && x < r.right() && y > r.y && y < r.bottom()) return i + 1;
  }
  return kAreaNone;
}

std::array<gfx::Rect, kTouchAreaCount> MainPageTouchAreas(int cw, int ch, int mx, int my, int d) {
  auto times = [](double cells, int cell) { return static_cast<int>(cells * cell); };
  // Example: with cw 100 and ch 50, column is 590 and height is 795.
  const int column = times(5.9, cw), height = times(15.9, ch);
  const int top = my + ch + d;
  std::array<gfx::Rect, kTouchAreaCount> areas{};
  // The job list starts 128 pixels below the column top, under the active line, which is 100
  // pixels tall from top + 22.
  areas[kAreaJobList - 1] = {mx + d, top + 128, column - 2 * d, height - 3 * d - 128};
  areas[kAreaLayout - 1] = {mx + times(6, cw) + d, top, times(12, cw) - 2 * d, height - 2 * d};
  areas[kAreaSourceList - 1] = {mx + times(18.1, cw) + d, top, column - 2 * d, height - 2 * d};
  areas[kAreaActiveLine - 1] = {mx + d, top + 22, column - 2 * d, 100};
  // The disk bar sits at row 17 without the inset.
  areas[kAreaDiskBar - 1] = {mx + times(18.1, cw), my + times(17, ch), column, ch};
  return areas;
}

TouchDispatch::Down TouchDispatch::TouchDown(bool no_widget, int x, int y, bool double_tap,
                                             uint8_t link_state, bool maintenance) {
  Down result;
  // The area is found before any refusal, so DoubleTap can still see the disk bar while a touch is
  // refused.
  result.area = state_.AreaAt(x, y);
  if (!no_widget) {
    result.refusal = TouchRefusal::kWidget;
    return result;
  }
  // The down position is kept for every refusal except a widget's.
  state_.down = {x, y};
  if (link_state < 2) {
    result.refusal = TouchRefusal::kNotLinked;
  } else if (maintenance) {
    result.refusal = TouchRefusal::kMaintenance;
  } else if (state_.owner != TouchOwner::kNone) {
    result.refusal = TouchRefusal::kOwned;
  }
  if (result.refusal != TouchRefusal::kNone) return result;

  state_.touched_entry = 0;
  // A touch anywhere else closes what a view left open.
  if (result.area != kAreaSourceList) views_.source->CloseOpenEntry();
  if (result.area != kAreaJobList) views_.job->CloseOpenEntry();
  if (result.area == kAreaNone) return result;

  const int area = result.area;
  // The first view whose OfferTouch accepts owns the touch.
  if (views_.source->OfferTouch(area, x, y, double_tap)) {
    result.owner = TouchOwner::kSourceView;
  } else if (views_.layout->OfferTouch(area, x, y, double_tap)) {
    result.owner = TouchOwner::kLayoutArea;
  } else if (views_.job->OfferTouch(area, x, y, double_tap)) {
    result.owner = area == kAreaActiveLine ? TouchOwner::kActiveLine : TouchOwner::kJobView;
  }
  state_.owner = result.owner;
  return result;
}

void TouchDispatch::TouchMove(int x, int y) {
  if (PanelView* view = views_.ViewOf(state_.owner)) view->Move(state_.owner, x, y);
}

void TouchDispatch::TouchUp(int x, int y, bool lifted) {
  // The panel stays owned while the release acts (a confirmation it opens holds off the
  // tick's start of the next job).
  if (PanelView* view = views_.ViewOf(state_.owner)) view->Release(state_.owner, x, y, lifted);
  // Ownership is cleared only after Release has run.
  state_.owner = TouchOwner::kNone;
  state_.gesture = GestureState::kNone;
  state_.touched_entry = 0;
}

void TouchDispatch::LongPress(int x, int y) {
  const TouchOwner owner = state_.owner;
  if (owner == TouchOwner::kJobView || owner == TouchOwner::kActiveLine ||
      owner == TouchOwner::kSourceView) {
    views_.ViewOf(owner)->LongPress(owner, x, y);
  }
}

}  // namespace vellora
