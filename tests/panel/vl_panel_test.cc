// The application's panel: the start-up page until the printer is linked, touches routed to
// the main page's views through the real window, the posted commands, and the maintenance
// menu on the disk information bar driven by touches.
#include "panel/vl_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/log.h"
#include "panel/vl_panel_fixture.h"
#include "queues/job_entry.h"
#include "support/log_capture.h"

namespace vellora::testing {
namespace {

using Page = VLpanel::Page;

queues::QueueRecord Entry(const std::string& key, queues::JobState state) {
  queues::LayoutSummary summary;
  summary.key = key;
  summary.name = key;
  return queues::JobEntryToRecord(queues::NewJobEntry(summary, state));
}

void AddTo(queues::QueueDatabase& list, const std::string& key, queues::JobState state) {
  std::lock_guard lock(list);
  list.AppendCopy(Entry(key, state), true);
}

int CountOf(queues::QueueDatabase& list) {
  std::lock_guard lock(list);
  return list.count();
}

bool Logged(uint64_t since, const std::string& text) {
  for (const std::string& line : LoggedSince(since)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(VLpanelTest, StaysOnTheStartupPageUntilLinkedThenPrintsTheJobLeftInActive) {
  AddTo(queues().job_queue().active(), "left-1", queues::JobState::kPlay);
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "StartupPage");
  ThePrinter().set_link_state(1);
  // Ticks pass at link state 1: the page stays and nothing is printed.
  const uint64_t ticks = Call([this] { return panel().tick_count(); });
  ASSERT_TRUE(
      recorder_.WaitFor([&] { return Call([this] { return panel().tick_count(); }) > ticks + 2; }));
  EXPECT_EQ(Call([this] { return panel().page(); }), Page::kStartup);
  EXPECT_EQ(recorder_.Count("Command(47"), 0u);

  LinkPrinter(2);
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "MainPage");
  // Handed to the worker, once, although further ticks pass.
  ASSERT_TRUE(recorder_.WaitForCount("Command(47,1)", 1));
  const uint64_t later = Call([this] { return panel().tick_count(); });
  ASSERT_TRUE(
      recorder_.WaitFor([&] { return Call([this] { return panel().tick_count(); }) > later + 2; }));
  EXPECT_EQ(recorder_.Count("Command(47,0)"), 1u);

  // The printer link lost: back to the start-up page, and again to the main page.
  ThePrinter().set_link_state(0);
  ASSERT_TRUE(
      recorder_.WaitFor([&] { return Call([this] { return panel().page(); }) == Page::kStartup; }));
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "StartupPage");
  LinkPrinter(3);
}

TEST_F(VLpanelTest, WithNothingInActiveNothingIsPrinted) {
  LinkPrinter(2);
  const uint64_t ticks = Call([this] { return panel().tick_count(); });
  ASSERT_TRUE(
      recorder_.WaitFor([&] { return Call([this] { return panel().tick_count(); }) > ticks + 2; }));
  EXPECT_EQ(recorder_.Count("Command(47"), 0u);
}

TEST_F(VLpanelTest, TouchesReachTheViewOfTheirAreaAndLongPressesAreLogged) {
  Call([this] {
    panel().SetViews(std::make_unique<RecordingView>("source", 3, recorder_), nullptr, nullptr);
    panel().SetTouchArea(3, {1444, 71, 460, 932});
    return 0;
  });
  // Refused before the link: the view sees nothing. (Dated a second back, so that the touches
  // below are no double tap.)
  Inject(platform::DisplayEvent::Kind::kTouchDown, 1600, 500, Now() - 1000);
  Inject(platform::DisplayEvent::Kind::kTouchUp, 1600, 500, Now() - 1000);
  ASSERT_TRUE(recorder_.WaitFor([&] {
    return Call([this] { return panel().touch_state().down; }) == TouchPosition{1600, 500};
  }));
  EXPECT_EQ(recorder_.Count("source.Touch"), 0u);

  LinkPrinter(2);
  const uint64_t since = TheLog().write_count();
  panel().PostTouch(1600, 500, TouchKind::kDown);
  panel().PostTouch(1605, 505, TouchKind::kMove);
  Call([this] {
    panel().StartLongPressTimer(1);
    return 0;
  });
  ASSERT_TRUE(recorder_.WaitForCount("source.LongPress", 1));
  panel().PostTouch(1640, 505, TouchKind::kUp);
  ASSERT_TRUE(recorder_.WaitForCount("source.Release", 1));
  EXPECT_EQ(recorder_.Matching("source.Touch"),
            std::vector<std::string>{"source.Touch(1600,500,0)"});
  EXPECT_TRUE(recorder_.Has("source.Move(1605,505)"));
  EXPECT_TRUE(recorder_.Has("source.LongPress(1605,505)"));
  EXPECT_TRUE(recorder_.Has("source.Release(1640,505,1)"));
  EXPECT_TRUE(recorder_.WaitFor([&] { return Logged(since, "LongPress: 1, 1605, 505"); }));
  EXPECT_EQ(Call([this] { return panel().touch_state().owner; }), TouchOwner::kNone);

  // A touch elsewhere is not the source view's.
  RemoteTap(700, 500);
  Call([] { return 0; });
  EXPECT_EQ(recorder_.Count("source.Touch"), 1u);
}

TEST_F(VLpanelTest, PostedCommandsRefreshTheViewsTheyConcern) {
  Call([this] {
    panel().SetViews(std::make_unique<RecordingView>("source", 3, recorder_),
                     std::make_unique<RecordingView>("job", 1, recorder_),
                     std::make_unique<RecordingView>("layout", 2, recorder_));
    return 0;
  });
  LinkPrinter(3);
  const struct {
    int command;
    std::vector<std::string> events;
  } cases[] = {
      {49, {"source.Rescroll", "source.Redraw", "layout.Redraw", "job.Redraw"}},
      {50, {"job.Rescroll", "job.Redraw"}},
      {51, {"source.Rescroll", "job.Rescroll", "source.Redraw", "layout.Redraw", "job.Redraw"}},
      {40, {"source.Redraw", "layout.Redraw", "job.Redraw"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Between ticks: the events of one command are not mixed with a tick's.
    const std::vector<std::string> events = Call([&] {
      recorder_.Clear();
      panel().DispatchCommand(c.command, 0);
      std::vector<std::string> seen;
      for (const std::string& e : recorder_.Events()) {
        if (e.rfind("Command", 0) != 0) seen.push_back(e);
      }
      return seen;
    });
    EXPECT_EQ(events, c.events);
  }
}

// --- The maintenance menu ---

class MaintenanceMenuTest : public VLpanelTest {
 protected:
  void SetUp() override {
    VLpanelTest::SetUp();
    LinkPrinter(2);
    Call([this] {
      panel().SetTouchArea(kAreaDiskBar, kDiskBar);
      return 0;
    });
  }
  // Opens the menu with a double tap on the disk bar and taps item `item` (1-based).
  void Choose(int item) {
    DoubleTapAt(kDiskBar.x + 200, kDiskBar.y + 30);
    ASSERT_TRUE(WaitOverlays(1));
    TapCentre(MenuItem(item - 1));
  }
};

TEST_F(MaintenanceMenuTest, ExitToShellAnsweredYesEndsTheRunWithFour) {
  Choose(kItemExitToShell);
  ASSERT_TRUE(WaitOverlays(1));  // the question
  Answer(false);
  ASSERT_TRUE(WaitOverlays(0));
  EXPECT_FALSE(ended_.load());

  Choose(kItemExitToShell);
  ASSERT_TRUE(WaitOverlays(1));
  Answer(true);
  ASSERT_TRUE(recorder_.WaitFor([&] { return ended_.load(); }));
  EXPECT_EQ(end_code_.load(), 4);
}

TEST_F(MaintenanceMenuTest, APurgeRunsOnlyWhenConfirmedAndRemovesEntriesWithoutLayouts) {
  AddTo(queues().job_queue().queued(), "gone-1", queues::JobState::kPause);
  Choose(kItemPurgeJobs);
  ASSERT_TRUE(WaitOverlays(1));
  Answer(false);
  ASSERT_TRUE(WaitOverlays(0));
  EXPECT_EQ(CountOf(queues().job_queue().queued()), 1);

  Choose(kItemPurgeJobs);
  ASSERT_TRUE(WaitOverlays(1));
  Answer(true);
  ASSERT_TRUE(recorder_.WaitFor([&] {
    return storage::TheDiskArray().current_status() == storage::DiskArrayStatus::kReady &&
           CountOf(queues().job_queue().queued()) == 0;
  }));
  // The operation tells the panel that the databases changed.
  EXPECT_TRUE(recorder_.WaitForCount("Command(51,0)", 1));
}

TEST_F(MaintenanceMenuTest, EmptyingATrashcanAsksNothing) {
  AddTo(queues().job_queue().trash(), "thrown-1", queues::JobState::kNone);
  AddTo(queues().job_queue().trash(), "thrown-2", queues::JobState::kNone);
  Choose(kItemEmptyJobTrash);
  ASSERT_TRUE(recorder_.WaitFor([&] { return CountOf(queues().job_queue().trash()) == 0; }));
  EXPECT_EQ(Overlays(), 0);
}

TEST_F(MaintenanceMenuTest, OpensDuringADatabaseRebuildWhileOtherTouchesAreIgnored) {
  Call([this] {
    panel().SetViews(nullptr, nullptr, std::make_unique<RecordingView>("layout", 2, recorder_));
    panel().SetTouchArea(kAreaLayout, {489, 71, 942, 932});
    return 0;
  });
  storage::TheDiskArray().status.store(storage::DiskArrayStatus::kRebuilding);
  // A tap on the layout area, then, well past the double-tap time, a double tap on the bar.
  const uint32_t t = Now();
  Inject(platform::DisplayEvent::Kind::kTouchDown, 700, 500, t);
  Inject(platform::DisplayEvent::Kind::kTouchUp, 700, 500, t);
  DoubleTapAt(kDiskBar.x + 200, kDiskBar.y + 30, t + 1000);
  ASSERT_TRUE(WaitOverlays(1));
  TapCentre(MenuItem(kItemPurgeSource - 1));
  ASSERT_TRUE(WaitOverlays(1));
  Answer(true);
  // A second operation is refused while one runs: a message, instead of waiting for the first
  // on the window thread.
  ASSERT_TRUE(WaitOverlays(1));
  const MsgboxLayout box = Call([this] {
    return LayoutMsgbox(panel().geometry(), {}, true, panel().loop().last_touch(), 1);
  });
  TapCentre(box.buttons.at(0));
  EXPECT_TRUE(WaitOverlays(0));
  EXPECT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kRebuilding);
  storage::TheDiskArray().status.store(storage::DiskArrayStatus::kReady);
  EXPECT_EQ(recorder_.Count("layout.Touch"), 0u);
}

TEST_F(MaintenanceMenuTest, ATapOutsideTheMenuChoosesNothing) {
  AddTo(queues().job_queue().trash(), "thrown-1", queues::JobState::kNone);
  DoubleTapAt(kDiskBar.x + 200, kDiskBar.y + 30);
  ASSERT_TRUE(WaitOverlays(1));
  RemoteTap(20, 20);
  EXPECT_TRUE(WaitOverlays(0));
  EXPECT_EQ(CountOf(queues().job_queue().trash()), 1);
}

}  // namespace
}  // namespace vellora::testing
