// Touches as the operator makes them, injected into the headless display with chosen event
// times: taps and double taps, long presses, widget capture and release, auto-repeat, the
// worker's hold on widget presses, and the window's user timers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/parameter.h"
#include "ui/ui_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

using Kind = platform::DisplayEvent::Kind;

constexpr uint32_t kButtonFlags = static_cast<uint32_t>(WidgetKind::kButton);

// Taps and double taps outside widgets, in order.
std::vector<std::string> TapEvents(const Recorder& recorder) {
  std::vector<std::string> taps;
  for (const std::string& e : recorder.Events()) {
    if (e.rfind("TouchDown", 0) == 0 || e.rfind("DoubleTap", 0) == 0) taps.push_back(e);
  }
  return taps;
}

TEST_F(PanelTest, TouchDownsWithin200MsMakeADoubleTap) {
  const std::string down = "TouchDown(1,300,400)", twice = "DoubleTap(1,300,400)";
  const struct {
    std::vector<int> times;  // of the touch-downs, from the first
    std::vector<std::string> expected;
  } cases[] = {
      {{0, 150}, {down, twice}},
      {{0, 199}, {down, twice}},
      {{0, 200}, {down, down}},
      {{0, 250}, {down, down}},
      // A double tap forgets the first touch: a third one soon after starts afresh.
      {{0, 150, 300}, {down, twice, down}},
      {{0, 150, 300, 350}, {down, twice, down, twice}},
  };
  uint32_t start = Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.times));
    recorder_.Clear();
    start += 10000;  // well apart from the case before
    for (int t : c.times) Tap(300, 400, start + t);
    Barrier();
    EXPECT_EQ(TapEvents(recorder_), c.expected);
  }
}

TEST_F(PanelTest, LongPressNeedsTheFingerWithin10Pixels) {
  const struct {
    int dx, dy;
    bool long_press;
  } cases[] = {
      {0, 0, true},   {10, 0, true},   {-10, 10, true},
      {12, 0, false}, {0, -12, false}, {11, 11, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "drift " << c.dx << "," << c.dy);
    recorder_.Clear();
    Down(500, 500, Now());
    Move(500 + c.dx / 2, 500 + c.dy / 2);
    Move(500 + c.dx, 500 + c.dy);
    ASSERT_TRUE(recorder_.WaitForCount("LongPressDue", 1));
    const std::vector<std::string> expected =
        c.long_press ? std::vector<std::string>{"LongPress(1," + std::to_string(500 + c.dx) + "," +
                                                std::to_string(500 + c.dy) + ")"}
                     : std::vector<std::string>{};
    EXPECT_EQ(recorder_.Matching("LongPress("), expected);
    Up(500 + c.dx, 500 + c.dy);
    Barrier();
  }
}

TEST_F(PanelTest, LiftingTheFingerBeforeTheTimeGivesNoLongPress) {
  Tap(500, 500, Now());
  ASSERT_TRUE(recorder_.WaitForCount("LongPressDue", 1));
  EXPECT_EQ(recorder_.Count("LongPress("), 0u);
}

TEST_F(PanelTest, TouchesBeforeTheIgnoreTimeAreDropped) {
  const uint32_t now = Now();
  Call([this, now] {
    // The loop's clock in the display's: the event times below are relative to `now`.
    panel().IgnoreTouchesUntil(panel().loop().NowMs() + 1000 - (Now() - now));
  });
  Tap(10, 10, now + 500);
  Tap(20, 20, now + 5000);
  Barrier();
  EXPECT_EQ(TapEvents(recorder_), std::vector<std::string>{"TouchDown(1,20,20)"});
}

// A page with one button "ID_GO" (id 300) at pixels 100,100 200 x 80.
class ButtonTest : public PanelTest {
 protected:
  ScriptedPage& ButtonPage(uint32_t extra_flags = 0) {
    ScriptedPage& page = AddPage("buttons", [extra_flags](TQFpage& p) {
      p.Add(300, kButtonFlags | extra_flags, Pixels(100), Pixels(100), Pixels(200), Pixels(80), "",
            "ID_GO", "Go");
    });
    EXPECT_TRUE(ShowPage("buttons"));
    return page;
  }
  bool Pressed(int id) {
    return Call([this, id] { return panel().widget(id)->pressed(); });
  }
};

TEST_F(ButtonTest, ReleaseOverTheButtonIssuesItsIdAndElsewhereNothing) {
  ButtonPage();
  const struct {
    const char* what;
    int release_x, release_y;
    bool issued;
  } cases[] = {
      {"inside", 250, 150, true},
      {"inside at the edge", 299, 179, true},
      {"just outside", 300, 150, false},
      {"far away", 900, 900, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_.Clear();
    Down(150, 140, Now());
    Barrier();
    EXPECT_TRUE(Pressed(300));
    EXPECT_EQ(Call([this] { return panel().captured_widget(); }), Widget(300));
    Move(c.release_x, c.release_y);
    Up(c.release_x, c.release_y);
    Barrier();
    EXPECT_FALSE(Pressed(300));
    EXPECT_EQ(Call([this] { return panel().captured_widget(); }), nullptr);
    // The page is offered the command first, then the window gets it.
    std::vector<std::string> commands;
    for (const std::string& e : recorder_.Events()) {
      if (e.rfind("PageCommand", 0) == 0 || e.rfind("Command(", 0) == 0) commands.push_back(e);
    }
    const std::vector<std::string> expected = {"PageCommand(300,0)", "Command(300,0,0)"};
    EXPECT_EQ(commands, c.issued ? expected : std::vector<std::string>{});
    EXPECT_EQ(recorder_.Matching("TouchDown"), std::vector<std::string>{"TouchDown(0,150,140)"});
  }
}

TEST_F(ButtonTest, TouchesFromTheRemoteViewPressButtonsLikeTheScreensOwn) {
  ButtonPage();
  panel().PostTouch(150, 140, TouchKind::kDown);
  panel().PostTouch(160, 150, TouchKind::kMove);
  panel().PostTouch(160, 150, TouchKind::kUp);
  ASSERT_TRUE(recorder_.WaitFor([&] { return recorder_.Has("Command(300,0,0)"); }));
  EXPECT_TRUE(recorder_.Has("TouchDown(0,150,140)"));
  EXPECT_FALSE(Pressed(300));
}

TEST_F(ButtonTest, AButtonWhoseCommandShowsAnotherPageLeavesNoCapture) {
  // The usual navigation: the page switch frees the button while its release is being handled.
  ScriptedPage& page = ButtonPage();
  AddPage("next", [](TQFpage& p) {
    p.Add(301, kButtonFlags, Pixels(100), Pixels(100), Pixels(200), Pixels(80), "", "ID_BACK");
  });
  page.takes = {300};
  page.on_taken = [](TQFpanel& panel, int) { panel.SetPage("next"); };
  Tap(150, 140, Now());
  Barrier();
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "next");
  EXPECT_EQ(Widget(300), nullptr);
  EXPECT_EQ(Call([this] { return panel().captured_widget(); }), nullptr);
  // The new page's button at the same place works at once.
  Tap(150, 140, Now() + 1000);
  Barrier();
  EXPECT_TRUE(recorder_.Has("Command(301,0,0)"));
}

TEST_F(ButtonTest, APageThatTakesTheCommandKeepsItFromTheWindow) {
  ScriptedPage& page = ButtonPage();
  page.takes = {300};
  Tap(150, 140, Now());
  Barrier();
  EXPECT_TRUE(recorder_.Has("PageCommand(300,0)"));
  EXPECT_EQ(recorder_.Count("Command("), 0u);
}

TEST_F(ButtonTest, HiddenAndDisabledButtonsDoNothing) {
  ButtonPage();
  const struct {
    const char* what;
    bool visible, enabled;
    const char* touch_down;  // hidden widgets are not hit at all
  } cases[] = {
      {"hidden", false, true, "TouchDown(1,150,140)"},
      {"disabled", true, false, "TouchDown(0,150,140)"},
  };
  uint32_t time = Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Call([&] {
      panel().widget(300)->SetVisible(c.visible);
      panel().widget(300)->SetEnabled(c.enabled);
    });
    recorder_.Clear();
    time += 1000;
    Down(150, 140, time);
    Barrier();
    EXPECT_FALSE(Pressed(300));
    Up(150, 140);
    Barrier();
    EXPECT_EQ(recorder_.Matching("TouchDown"), std::vector<std::string>{c.touch_down});
    EXPECT_EQ(recorder_.Count("Command("), 0u);
    EXPECT_EQ(recorder_.Count("PageCommand"), 0u);
    EXPECT_EQ(recorder_.Count("Login"), 0u);
  }
}

TEST_F(ButtonTest, AButtonAboveTheUsersLevelAsksForALoginInsteadOfActing) {
  ThePanelUser().Set({"operator", 1});
  ButtonPage(AccessFlag(2));
  Tap(150, 140, Now());
  Barrier();
  EXPECT_EQ(recorder_.Matching("Login"), std::vector<std::string>{"Login(ID_GO)"});
  EXPECT_EQ(recorder_.Count("Command("), 0u);
  EXPECT_FALSE(Pressed(300));

  // Logged in at the level, the same press acts.
  ThePanelUser().Set({"supervisor", 2});
  recorder_.Clear();
  Tap(150, 140, Now() + 1000);
  Barrier();
  EXPECT_EQ(recorder_.Count("Login"), 0u);
  EXPECT_TRUE(recorder_.Has("Command(300,0,0)"));
}

TEST_F(ButtonTest, WidgetPressesAreIgnoredWhileAWidgetsCommandRunsInTheWorker) {
  AddPage("worker", [](TQFpage& p) {
    const uint32_t button = kButtonFlags;
    p.Add(kLongCommand, button, Pixels(100), Pixels(100), Pixels(200), Pixels(80), "", "ID_LONG");
    p.Add(302, button, Pixels(100), Pixels(300), Pixels(200), Pixels(80), "", "ID_OTHER");
  });
  ASSERT_TRUE(ShowPage("worker"));
  Tap(150, 140, Now());
  ASSERT_TRUE(recorder_.WaitFor(
      [&] { return recorder_.Has("Command(1900,0,1)") && recorder_.Has("Handed(1)"); }));
  EXPECT_EQ(panel().worker_widget(), kLongCommand);
  // The issuing button blinks while its command runs.
  EXPECT_TRUE(recorder_.WaitFor([&] { return Pressed(kLongCommand); }));

  Tap(150, 340, Now() + 1000);
  Barrier();
  EXPECT_EQ(recorder_.Count("Command(302"), 0u);
  EXPECT_TRUE(recorder_.Has("TouchDown(1,150,340)"));  // no widget took it
  EXPECT_FALSE(Pressed(302));

  panel().release_worker.store(true);
  ASSERT_TRUE(recorder_.WaitFor([&] { return panel().worker_command() == 0; }));
  Barrier();
  ASSERT_TRUE(recorder_.WaitFor([&] { return !Pressed(kLongCommand); }));
  Tap(150, 340, Now() + 2000);
  Barrier();
  EXPECT_TRUE(recorder_.Has("Command(302,0,0)"));
}

// A slider bound to parameter 1700 (0..100, now 50), pixels 100,300 400 x 40.
class SliderTest : public PanelTest {
 protected:
  std::atomic<int32_t> bound_{0};
  TQFparameter value_{"", 0, 50, 100, &bound_, 1700, "%.0lf"};
};

TEST_F(SliderTest, HoldingRepeatsAfter400MsAndReleasingStops) {
  AddPage("slider", [](TQFpage& p) {
    p.Add(1700, static_cast<uint32_t>(WidgetKind::kSlider), Pixels(100), Pixels(300), Pixels(400),
          Pixels(40), "", "ID_SLIDE");
  });
  ASSERT_TRUE(ShowPage("slider"));
  // The press and a check just before the first repeat are set up in one window-thread step,
  // the check first, so that it runs before any repeat could.
  auto value_before_repeat = std::make_shared<std::atomic<double>>(-1);
  Call([this, value_before_repeat] {
    panel().loop().StartTimer(TQFwnd::kRepeatFirstMs - 10, 0, [this, value_before_repeat] {
      value_before_repeat->store(value_.value());
    });
    platform::DisplayEvent press;
    press.kind = Kind::kTouchDown;
    press.x = 450;  // right half: up
    press.y = 320;
    press.time_ms = panel().loop().display().NowMs();
    panel().HandleDisplayEvent(press);
  });
  EXPECT_EQ(value_.value(), 51);  // the press itself steps once
  ASSERT_TRUE(recorder_.WaitFor([&] { return value_.value() >= 54; }));
  EXPECT_EQ(value_before_repeat->load(), 51);
  Up(450, 320);
  Barrier();
  const double at_release = value_.value();
  const size_t commands = recorder_.Count("Command(1700,0,0)");
  EXPECT_EQ(commands, static_cast<size_t>(at_release - 50));  // each step issues the id
  EXPECT_EQ(bound_.load(), at_release);
  LetLoopTime(4 * TQFwnd::kRepeatMs);
  EXPECT_EQ(value_.value(), at_release);
  EXPECT_EQ(recorder_.Count("Command(1700,0,0)"), commands);

  // The left half steps down.
  Tap(150, 320, Now() + 1000);
  Barrier();
  EXPECT_EQ(value_.value(), at_release - 1);
}

TEST_F(PanelTest, UserTimersCountDownAndStop) {
  Call([this] {
    panel().StartUserTimer(3, 3);
    panel().StartUserTimer(7, 100);
    panel().StartUserTimer(5, 0);   // nothing to count
    panel().StartUserTimer(32, 2);  // no such timer
    panel().StartUserTimer(-1, 2);
  });
  EXPECT_TRUE(Call([this] { return panel().UserTimerRunning(3) && panel().UserTimerRunning(7); }));
  EXPECT_FALSE(Call([this] { return panel().UserTimerRunning(5); }));
  ASSERT_TRUE(recorder_.WaitForCount("UserTimer(3)", 3));
  // It stopped itself as its countdown reached 0, before the third call.
  EXPECT_FALSE(Call([this] { return panel().UserTimerRunning(3); }));
  Call([this] { panel().StopUserTimer(7); });
  const size_t sevens = recorder_.Count("UserTimer(7)");
  EXPECT_GE(sevens, 2u);
  LetLoopTime(3 * TQFwnd::kUserTimerStepMs);
  EXPECT_EQ(recorder_.Count("UserTimer(3)"), 3u);
  EXPECT_EQ(recorder_.Count("UserTimer(7)"), sevens);
  for (const std::string& e : recorder_.Matching("UserTimer(")) {
    EXPECT_TRUE(e == "UserTimer(3)" || e == "UserTimer(7)") << e;
  }
}

}  // namespace
}  // namespace vellora::testing
