#pragma once

// The panel's touch state and the routing of touches to the main page's views: which touch
// area a point lies in, which touches are refused, which view takes a touch, and the gesture
// that a movement since touch-down makes.

#include <array>
#include <cstdint>

#include "gfx/geometry.h"
#include "panel/panel_views.h"

namespace vellora {

// The touch areas the main page defines; 0 is none. Area 5 is not assigned.
enum TouchArea : int {
  kAreaNone = 0,
  kAreaJobList = 1,
  kAreaLayout = 2,
  kAreaSourceList = 3,
  kAreaActiveLine = 4,
  kAreaDiskBar = 6,
};
inline constexpr int kTouchAreaCount = 6;

// What the views are doing with the touch they own.
enum class GestureState : int {
  kNone = 0,
  kScrolling = 1,
  kSwiping = 2,
  kDragging = 3,  // images or layout objects
  kMoving = 4,    // reordering a job or moving a layout object
  kConsumed = 5,  // the rest of the touch is ignored until the release
};

// The direction of a movement.
enum class Gesture : int { kNone = 0, kRight = 1, kLeft = 2, kUp = 3, kDown = 4 };

// The gesture of a movement by (dx, dy) since touch-down: none below 10 pixels on both axes,
// otherwise the larger axis decides (a tie is vertical).
Gesture ClassifyGesture(int dx, int dy);

struct TouchPosition {
  int x = 0;
  int y = 0;
  bool operator==(const TouchPosition&) const = default;
};

// Shared by the panel and its views. Window thread only.
struct TouchState {
  TouchOwner owner = TouchOwner::kNone;
  GestureState gesture = GestureState::kNone;
  int touched_entry = 0;                           // 1-based index in the owner's list; 0 none
  std::array<gfx::Rect, kTouchAreaCount> areas{};  // area n at index n - 1
  TouchPosition down;                              // where the finger went down

  // The first area (1 to 6) that holds the point strictly inside; 0 for none.
  int AreaAt(int x, int y) const;
};

// The areas where the main page puts its views and the disk information bar, on a page grid
// of cells `cw` x `ch` pixels with margins `mx`, `my`, the columns' frames `inset` pixels
// around their content. Fractional products are truncated.
std::array<gfx::Rect, kTouchAreaCount> MainPageTouchAreas(int cw, int ch, int mx, int my,
                                                          int inset);

// Why a touch-down reached no view.
enum class TouchRefusal {
  kNone,
  kWidget,       // a widget took the press
  kNotLinked,    // the printer's link state is below 2
  kMaintenance,  // a database maintenance runs (array state 4)
  kOwned,        // another touch still owns the panel
};

// Routes touches to the views: touch-down by area and refusals, then moves, long press and
// release to the owner. Window thread only.
class TouchDispatch {
 public:
  struct Down {
    int area = kAreaNone;
    TouchRefusal refusal = TouchRefusal::kNone;
    TouchOwner owner = TouchOwner::kNone;  // who took it
  };

  explicit TouchDispatch(const PanelViews& views) : views_(views) {}

  TouchState& state() { return state_; }
  const TouchState& state() const { return state_; }

  // A touch-down (or the second of a double tap) at (x, y). `no_widget` is false when a widget
  // took the press; `link_state` is the printer's; `maintenance` is true while the array
  // state is 4.
  Down TouchDown(bool no_widget, int x, int y, bool double_tap, uint8_t link_state,
                 bool maintenance);
  void TouchMove(int x, int y);
  // The owner's release, then the touch belongs to nobody again.
  void TouchUp(int x, int y, bool lifted);
  // The owner's long press when the owner is one of the queue views.
  void LongPress(int x, int y);

 private:
  const PanelViews& views_;
  TouchState state_;
};

}  // namespace vellora
