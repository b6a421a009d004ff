#pragma once

#include <memory>

namespace vellora {

// Who a touch belongs to from touch-down to release.
enum class TouchOwner : int {
  kNone = 0,
  kJobView = 1,
  kLayoutArea = 2,
  kSourceView = 3,
  kActiveLine = 4,
};

// One of the main page's touch-driven views: the source view, the job view (with the active
// job line) and the layout area. The panel offers each touch-down to the views and routes the
// rest of a taken touch to the view that took it. Every operation does nothing by default, so
// that the panel works, and ignores touches, before a view is there.
//
// Threading: the panel's window thread only.
class PanelView {
 public:
  virtual ~PanelView() = default;

  // A touch-down (`double_tap`: the second of a double tap) at (x, y) in touch area `area`.
  // A view acts only on its own areas; true when it takes the touch, which then belongs to it
  // until the release.
  virtual bool OfferTouch(int /*area*/, int /*x*/, int /*y*/, bool /*double_tap*/) { return false; }
  // The finger of a touch the view took moved to (x, y).
  virtual void Move(TouchOwner /*owner*/, int /*x*/, int /*y*/) {}
  // The touch ended at (x, y). `lifted` is false when a window opened above took the finger
  // away: then nothing under it may act.
  virtual void Release(TouchOwner /*owner*/, int /*x*/, int /*y*/, bool /*lifted*/) {}
  virtual void LongPress(TouchOwner /*owner*/, int /*x*/, int /*y*/) {}
  // A touch went down elsewhere: close an entry opened by a swipe and end multi-select mode.
  virtual void CloseOpenEntry() {}
  // An entry is open (swiped); the next job does not start meanwhile.
  virtual bool HasOpenEntry() const { return false; }
  // Draws the view again from its list as it is.
  virtual void Redraw() {}
  // The list changed: the scroll range and the rows are computed again, then drawn.
  virtual void Rescroll() {}
};

// The three views the panel owns. A view that is not given is an inert PanelView.
struct PanelViews {
  std::unique_ptr<PanelView> source = std::make_unique<PanelView>();
  std::unique_ptr<PanelView> job = std::make_unique<PanelView>();
  std::unique_ptr<PanelView> layout = std::make_unique<PanelView>();

  // The view that handles touches of `owner`; nullptr for none.
  PanelView* ViewOf(TouchOwner owner) const {
    switch (owner) {
      case TouchOwner::kJobView:
      case TouchOwner::kActiveLine:
        return job.get();
      case TouchOwner::kLayoutArea:
        return layout.get();
      case TouchOwner::kSourceView:
        return source.get();
      case TouchOwner::kNone:
        break;
    }
    return nullptr;
  }
};

}  // namespace vellora
