// The panel's touch routing without a panel: which area a point is in, which touch-downs are
// refused, which view takes a touch and gets the rest of it, and the gesture of a movement.
#include "panel/touch_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellora {
namespace {

// A view that records what reaches it and takes touch-downs in the areas it is given.
class FakeView : public PanelView {
 public:
  // Keeps a reference to the test's event list, so that list must outlive the view; the fixture
  // declares `events_` before `views_`, so the list is built first and destroyed last.
  FakeView(std::string name, std::vector<int> takes, std::vector<std::string>& events)
      : name_(std::move(name)), takes_(std::move(takes)), events_(events) {}

  // Records every offer, including refused ones, so the event list shows the order in which views
  // were asked; it accepts only an area listed in `takes_`.
  bool OfferTouch(int area, int x, int y, bool double_tap) override {
    Add("Offer", area, x, y, double_tap);
    for (int a : takes_) {
      if (a == area) return true;
    }
    return false;
  }
  void Move(TouchOwner owner, int x, int y) override { Add("Move", int(owner), x, y, 0); }
  void Release(TouchOwner owner, int x, int y, bool lifted) override {
    Add("Release", int(owner), x, y, lifted);
  }
  void LongPress(TouchOwner owner, int x, int y) override { Add("LongPress", int(owner), x, y, 0); }
  void CloseOpenEntry() override { events_.push_back(name_ + ".Close"); }

 private:
  // Formats an event as "name.What(a,b,c,d)", with bools printed as 0 or 1 and the owner as its
  // integer value; Move and LongPress pass 0 as the fourth number.
  void Add(const char* what, int a, int b, int c, int d) {
    events_.push_back(name_ + "." + what + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
                      std::to_string(c) + "," + std::to_string(d) + ")");
  }
  std::string name_;
  std::vector<int> takes_;
  // All three views share this one list, so events from different views stay in the order they
  // happened.
  std::vector<std::string>& events_;
};

// The main page's areas at their places on the 1920 x 1080 panel.
constexpr gfx::Rect kJobList{15, 196, 460, 713};
constexpr gfx::Rect kLayout{489, 71, 942, 932};
constexpr gfx::Rect kSourceList{1444, 71, 460, 932};
constexpr gfx::Rect kActiveLine{15, 90, 460, 100};
constexpr gfx::Rect kDiskBar{1441, 1012, 466, 59};

class TouchDispatchTest : public ::testing::Test {
 protected:
  TouchDispatchTest() {
    views_.source = std::make_unique<FakeView>("source", std::vector<int>{3}, events_);
    views_.layout = std::make_unique<FakeView>("layout", std::vector<int>{2}, events_);
    views_.job = std::make_unique<FakeView>("job", std::vector<int>{1, 4}, events_);
    TouchState& s = dispatch_.state();
    s.areas = {kJobList, kLayout, kSourceList, kActiveLine, gfx::Rect{}, kDiskBar};
  }

  std::vector<std::string> events_;
  PanelViews views_;
  // Declared after `views_`, so the views already exist when the dispatcher is built from them.
  TouchDispatch dispatch_{views_};
};

// Moves with both components below 10 in magnitude are no gesture, and 10 is enough. A tie goes to
// the vertical axis: (20,20) is down and (10,-10) is up, while (40,39) is right.
TEST(ClassifyGesture, SmallMovesAreTapsAndTheLargerAxisDecides) {
  const struct {
    int dx, dy;
    Gesture gesture;
  } cases[] = {
      {0, 0, Gesture::kNone},   {9, -9, Gesture::kNone},   {-9, 9, Gesture::kNone},
      {10, 0, Gesture::kRight}, {0, 10, Gesture::kDown},   {-10, 3, Gesture::kLeft},
      {3, -10, Gesture::kUp},   {40, 39, Gesture::kRight}, {-40, -39, Gesture::kLeft},
      {20, 20, Gesture::kDown}, {-20, -20, Gesture::kUp},  {10, -10, Gesture::kUp},
      {0, -200, Gesture::kUp},  {300, 0, Gesture::kRight},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyGesture(c.dx, c.dy), c.gesture) << c.dx << ", " << c.dy;
  }
}

TEST(MainPageTouchAreas, AreTheColumnsInsideTheirFramesAndTheDiskBar) {
  // The 1920 x 1080 panel: cells 79 x 59, margins 12 and 9, frames 3 pixels around.
  const std::array<gfx::Rect, kTouchAreaCount> areas = MainPageTouchAreas(79, 59, 12, 9, 3);
  EXPECT_EQ(areas[kAreaJobList - 1], (gfx::Rect{15, 199, 460, 801}));
  EXPECT_EQ(areas[kAreaLayout - 1], (gfx::Rect{489, 71, 942, 932}));
  EXPECT_EQ(areas[kAreaSourceList - 1], (gfx::Rect{1444, 71, 460, 932}));
  EXPECT_EQ(areas[kAreaActiveLine - 1], (gfx::Rect{15, 93, 460, 100}));
  // Index 4 is area 5, which this page gives no rectangle.
  EXPECT_TRUE(areas[4].empty());
  EXPECT_EQ(areas[kAreaDiskBar - 1], (gfx::Rect{1441, 1012, 466, 59}));
}

// The edges are outside their area: x 1441 is the disk bar's left edge and x 1907 (1441 + 466) its
// right edge, and y 1012 is its top. At x 480 the point lies in the gap between the job list,
// which ends at 475, and the layout, which starts at 489. At y 150 the point falls in the active
// line, which spans 90 to 190, above the job list at 196.
TEST_F(TouchDispatchTest, APointIsInTheFirstAreaThatHoldsItStrictlyInside) {
  const struct {
    int x, y, area;
  } cases[] = {
      {100, 300, kAreaJobList},     {100, 150, kAreaActiveLine}, {700, 500, kAreaLayout},
      {1600, 500, kAreaSourceList}, {1600, 1040, kAreaDiskBar},  {1441, 1040, kAreaNone},
      {1907, 1040, kAreaNone},      {1600, 1012, kAreaNone},     {5, 5, kAreaNone},
      {480, 500, kAreaNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dispatch_.state().AreaAt(c.x, c.y), c.area) << c.x << ", " << c.y;
  }
  // An area the main page has not set holds nothing.
  EXPECT_EQ(TouchState{}.AreaAt(0, 0), kAreaNone);
}

// Before the offers, the source view closes its open entry unless the touch is in area 3, and the
// job view unless it is in area 1. The layout is never asked to close. Views are then offered the
// touch in the order source, layout, job, stopping at the first one that takes it.
TEST_F(TouchDispatchTest, EachAreaGoesToItsViewAndClosesWhatTheOthersLeftOpen) {
  const struct {
    int x, y;
    TouchOwner owner;
    std::vector<std::string> events;
  } cases[] = {
      {1600, 500, TouchOwner::kSourceView, {"job.Close", "source.Offer(3,1600,500,0)"}},
      {700,
       500,
       TouchOwner::kLayoutArea,
       {"source.Close", "job.Close", "source.Offer(2,700,500,0)", "layout.Offer(2,700,500,0)"}},
      {100,
       300,
       TouchOwner::kJobView,
       {"source.Close", "source.Offer(1,100,300,0)", "layout.Offer(1,100,300,0)",
        "job.Offer(1,100,300,0)"}},
      {100,
       150,
       TouchOwner::kActiveLine,
       {"source.Close", "job.Close", "source.Offer(4,100,150,0)", "layout.Offer(4,100,150,0)",
        "job.Offer(4,100,150,0)"}},
      // The disk bar belongs to no view; outside every area nothing is offered.
      {1600,
       1040,
       TouchOwner::kNone,
       {"source.Close", "job.Close", "source.Offer(6,1600,1040,0)", "layout.Offer(6,1600,1040,0)",
        "job.Offer(6,1600,1040,0)"}},
      {5, 5, TouchOwner::kNone, {"source.Close", "job.Close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    events_.clear();
    // Starts from a nonzero entry so the expectation below shows that an accepted touch-down
    // resets it to 0.
    dispatch_.state().touched_entry = 7;
    // The arguments are: outside any widget, the point, not a double tap, link state 2, no
    // maintenance.
    const TouchDispatch::Down down = dispatch_.TouchDown(true, c.x, c.y, false, 2, false);
    EXPECT_EQ(down.refusal, TouchRefusal::kNone);
    EXPECT_EQ(down.owner, c.owner);
    EXPECT_EQ(dispatch_.state().owner, c.owner);
    EXPECT_EQ(dispatch_.state().touched_entry, 0);
    EXPECT_EQ(dispatch_.state().down, (TouchPosition{c.x, c.y}));
    EXPECT_EQ(events_, c.events);
    dispatch_.TouchUp(c.x, c.y, true);
  }
}

// The checks come in this order: widget, link (states 0 and 1 refused, 3 passes), maintenance,
// existing owner. Every refused case still reports the area, and leaves the owner and touched
// entry as they were.
TEST_F(TouchDispatchTest, RefusedTouchDownsReachNoView) {
  const struct {
    const char* why;
    bool no_widget;
    uint8_t link_state;
    bool maintenance;
    bool owned;
    TouchRefusal refusal;
  } cases[] = {
      {"a widget took it", false, 2, false, false, TouchRefusal::kWidget},
      {"link state 0", true, 0, false, false, TouchRefusal::kNotLinked},
      {"link state 1", true, 1, false, false, TouchRefusal::kNotLinked},
      {"maintenance runs", true, 3, true, false, TouchRefusal::kMaintenance},
      {"another touch owns the panel", true, 2, false, true, TouchRefusal::kOwned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TouchState& s = dispatch_.state();
    s.owner = c.owned ? TouchOwner::kLayoutArea : TouchOwner::kNone;
    s.touched_entry = 5;
    s.down = {};
    events_.clear();
    const TouchDispatch::Down down =
        dispatch_.TouchDown(c.no_widget, 1600, 500, false, c.link_state, c.maintenance);
    EXPECT_EQ(down.area, kAreaSourceList);
    EXPECT_EQ(down.refusal, c.refusal);
    EXPECT_EQ(down.owner, TouchOwner::kNone);
    // gtest streams this message only when the expectation fails, which is when `events_` has a
    // first entry.
    EXPECT_TRUE(events_.empty()) << events_.front();
    EXPECT_EQ(s.touched_entry, 5);
    // The down point is kept for every touch outside widgets.
    EXPECT_EQ(s.down, (c.no_widget ? TouchPosition{1600, 500} : TouchPosition{}));
    EXPECT_EQ(s.owner, c.owned ? TouchOwner::kLayoutArea : TouchOwner::kNone);
  }
}

// The touch-down's own Close and Offer events are cleared, so only the routed rest of the touch is
// compared. The layout owner receives no long press, and Release carries `lifted` as 0.
TEST_F(TouchDispatchTest, TheRestOfATouchGoesToItsOwnerThenTheTouchIsFree) {
  const struct {
    int x, y;
    const char* view;
    int owner;
    bool long_press;  // reaches the owner
  } cases[] = {
      {1600, 500, "source", 3, true},
      {700, 500, "layout", 2, false},
      {100, 300, "job", 1, true},
      {100, 150, "job", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    ASSERT_EQ(int(dispatch_.TouchDown(true, c.x, c.y, true, 2, false).owner), c.owner);
    // Sets a drag and a touched entry so the checks after TouchUp show that both are reset.
    dispatch_.state().gesture = GestureState::kDragging;
    dispatch_.state().touched_entry = 3;
    events_.clear();
    dispatch_.TouchMove(c.x + 30, c.y);
    dispatch_.LongPress(c.x + 30, c.y);
    dispatch_.TouchUp(c.x + 40, c.y, false);
    const std::string o = std::to_string(c.owner);
    const std::string at = "," + std::to_string(c.y);
    std::vector<std::string> want = {std::string(c.view) + ".Move(" + o + "," +
                                     std::to_string(c.x + 30) + at + ",0)"};
    if (c.long_press) {
      want.push_back(std::string(c.view) + ".LongPress(" + o + "," + std::to_string(c.x + 30) + at +
                     ",0)");
    }
    want.push_back(std::string(c.view) + ".Release(" + o + "," + std::to_string(c.x + 40) + at +
                   ",0)");
    EXPECT_EQ(events_, want);
    EXPECT_EQ(dispatch_.state().owner, TouchOwner::kNone);
    EXPECT_EQ(dispatch_.state().gesture, GestureState::kNone);
    EXPECT_EQ(dispatch_.state().touched_entry, 0);
  }
  // Without an owner nothing is routed.
  events_.clear();
  // The last TouchUp left no owner, so these calls must reach no view.
  dispatch_.TouchMove(10, 10);
  dispatch_.LongPress(10, 10);
  dispatch_.TouchUp(10, 10, true);
  EXPECT_TRUE(events_.empty());
}

// Default PanelViews offer nothing a view can take. With only area 1 set, the point is found in an
// area but no owner is chosen.
TEST(PanelViewsTest, InertViewsTakeNothing) {
  PanelViews views;
  TouchDispatch dispatch(views);
  dispatch.state().areas[0] = kJobList;
  const TouchDispatch::Down down = dispatch.TouchDown(true, 100, 300, false, 2, false);
  EXPECT_EQ(down.area, kAreaJobList);
  EXPECT_EQ(down.owner, TouchOwner::kNone);
  dispatch.TouchUp(100, 300, true);
}

}  // namespace
}  // namespace vellora
