/*
 * Tests of the job view, driven the way the display would drive it: each test adds entries to the
 * queue's lists, then taps, drags and long presses at row positions computed from the list's touch
 * area, and checks multi-select, entries swiped open with their buttons, reordering, the active
 * line's actions and drawing. JobViewTest adds helpers that read list contents under each list's
 * lock and turn a list or row into a touch point. JobViewLoopTest instead injects events into the
 * panel's own loop and polls the recorder until the expected state appears. The last test checks
 * the row text formatting directly, with the time zone fixed to UTC.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "panel/job_view_parts.h"
#include "panel/job_view_scene.h"
#include "panel/main_page_ids.h"
#include "panel/vl_panel_fixture.h"
#include "storage/array_fixture.h"
#include "support/source_records.h"

namespace vellora {
namespace {

using queues::JobList;
using queues::JobState;
using testing::SceneJob;

// Helpers that take the list's lock before reading records, so reads never interleave with the
// view's own changes.
class JobViewTest : public testing::JobViewScene {
 protected:
  // The layout names of `list` in view order.
  static std::vector<std::string> Names(queues::QueueDatabase& list) {
    std::lock_guard lock(list);
    std::vector<std::string> names;
    // RowOf is given the index as well, so the names come out in the order Get returns, which is
    // the view order rather than the storage order.
    for (int i = 0; i < list.count(); ++i) names.push_back(jobview::RowOf(*list.Get(i), i).name);
    return names;
  }
  static JobState StateAt(queues::QueueDatabase& list, int index) {
    std::lock_guard lock(list);
    // Reads the raw state byte of the record rather than a formatted row.
    return static_cast<JobState>(list.Get(index)->bytes[queues::kStateOffset]);
  }
  void ShowList(JobList list) {
    const gfx::Rect area = ListArea();
    // The tap lands 20 pixels below the list's top, 110 pixels per list value plus 55 to reach the
    // middle; a list whose value is 2 is tapped at x + 275.
    Tap(area.x + static_cast<int>(list) * 110 + 55, area.y + 20);
  }
  bool MultiSelect() { return page().view_modes().jobs_multi_select; }
  void LongPressOn(int y) {
    const int x = ListArea().x + 200;
    Down(x, y);
    // The long press is fired directly between Down and Up, so no timer is involved and the finger
    // is still down when it fires.
    view().LongPress(TouchOwner::kJobView, x, y);
    Up(x, y);
  }
  // Swipes entry 0 by `dx` pixels from the list's middle.
  void SwipeFirst(int dx) {
    // A horizontal drag in four steps from 200 pixels into the list, on the middle of row 0 when
    // the list is not scrolled.
    Drag(ListArea().x + 200, RowY(0), dx, 0);
  }
};

TEST_F(JobViewTest, TabTouchSwitchesTheListAndClearsTheSelection) {
  Add(jobs().queued(), {.name = "queued"});
  Add(jobs().archived(), {.name = "archived", .state = JobState::kNone});
  LongPressOn(RowY(0));
  ASSERT_TRUE(MultiSelect());
  EXPECT_FALSE(W(kIdJobsFilter).visible());

  // Switching lists ends multi-select, clears the previous list's selection, and sets the
  // shown-list parameter, which reads 2 for Archived.
  ShowList(JobList::kArchived);
  EXPECT_EQ(jobs().current_list(), JobList::kArchived);
  EXPECT_EQ(TheParameters().ParameterById(kIdOutQView).value(), 2);
  EXPECT_FALSE(MultiSelect());
  EXPECT_EQ(CountSelected(jobs().queued()), 0);
  EXPECT_TRUE(W(kIdJobsFilter).visible());
  ShowList(JobList::kTrash);
  EXPECT_EQ(jobs().current_list(), JobList::kTrash);
}

TEST_F(JobViewTest, LongPressStartsMultiSelectAndTapsToggleUntilTheLast) {
  Add(jobs().queued(), {.name = "one"});
  Add(jobs().queued(), {.name = "two"});
  LongPressOn(RowY(0));
  ASSERT_TRUE(MultiSelect());
  EXPECT_TRUE(W(kIdOutqSelectAll).visible());
  // Beside the handle, where a scroll bar's strip would be: the list has no bar.
  Tap(ListArea().right() - 40, RowY(1));
  // In multi-select a tap toggles the row under it, so this tap adds the second entry.
  EXPECT_EQ(CountSelected(jobs().queued()), 2);
  Tap(ListArea().x + 200, RowY(0));
  Tap(ListArea().x + 200, RowY(1));
  // Unselecting the last selected entry ends the mode, and the filter shows again.
  EXPECT_EQ(CountSelected(jobs().queued()), 0);
  EXPECT_FALSE(MultiSelect());
  EXPECT_TRUE(W(kIdJobsFilter).visible());
}

TEST_F(JobViewTest, EntriesOfAnotherModeThanTheLayoutsCannotBeSelected) {
  Add(jobs().queued(), {.name = "other family"});
  Add(jobs().queued(), {.name = "same family"});
  // The editor must hold an image first: entry 0's mode letter is then changed to 'B', and entry 1
  // gets the editor's drop size mask at byte 48 of its mode, so only entry 1 matches the layout.
  ASSERT_TRUE(panel_->layout_editor().AddImage(storage::ReceiveTestJob(300, 12)));
  {
    std::lock_guard lock(jobs().queued());
    uint8_t* mode = jobs().queued().Get(0)->bytes + queues::kPrintModeOffset;
    mode[0] = 'B';
    jobs().queued().Get(1)->bytes[queues::kPrintModeOffset + 48] =
        panel_->layout_editor().drop_size_mask();
  }
  LongPressOn(RowY(0));
  EXPECT_FALSE(MultiSelect());
  LongPressOn(RowY(1));
  ASSERT_TRUE(MultiSelect());
  Tap(ListArea().x + 200, RowY(0));
  // The tap on the mismatching entry 0 leaves the count at the one entry the long press selected.
  EXPECT_EQ(CountSelected(jobs().queued()), 1);
}

TEST_F(JobViewTest, VerticalDragsScrollAndSpringBackBeyondTheEnds) {
  // Twelve entries, more than the list shows at once, so it can scroll.
  for (int i = 0; i < 12; ++i) Add(jobs().queued(), {.name = "entry " + std::to_string(i)});
  // Finds which entry lies under `y` by long pressing there and reading back the single selected
  // name.
  const auto selected_after_long_press = [&](int y) {
    LongPressOn(y);
    std::vector<std::string> names;
    {
      std::lock_guard lock(jobs().queued());
      for (int i = 0; i < jobs().queued().count(); ++i) {
        const auto row = jobview::RowOf(*jobs().queued().Get(i), i);
        if (row.selected) names.push_back(row.name);
      }
    }
    view().CloseOpenEntry();  // ends the mode again
    return names;
  };
  const int x = ListArea().x + 200;
  // Pulled down past the top: it springs back.
  Drag(x, RowY(1), 0, 300);
  EXPECT_EQ(selected_after_long_press(RowY(0)), std::vector<std::string>{"entry 0"});
  // Up by two rows.
  Drag(x, RowY(4), 0, RowY(2) - RowY(4));
  // In mode 0 rows are 106 pixels apart, so the drag is RowY(2) - RowY(4) = -212 pixels and row 0
  // now shows entry 2.
  EXPECT_EQ(selected_after_long_press(RowY(0)), std::vector<std::string>{"entry 2"});
  // Far past the end: back to the last rows, the last one at the bottom.
  Drag(x, RowY(6), 0, -2000);
  const gfx::Rect area = ListArea();
  // After the spring-back the last entry ends at the list's bottom, so 20 pixels above it is entry
  // 11.
  EXPECT_EQ(selected_after_long_press(area.bottom() - 20), std::vector<std::string>{"entry 11"});
}

TEST_F(JobViewTest, ListViewIgnoresLongPressAndSwipe) {
  Add(jobs().queued(), {.name = "one"});
  // Mode 2 has 31-pixel rows, hence the mode argument to RowY below.
  SetViewMode(2);
  LongPressOn(RowY(0, 2));
  EXPECT_FALSE(MultiSelect());
  for (int dx : {200, -200}) {
    Drag(ListArea().x + 200, RowY(0, 2), dx, 0);
    EXPECT_FALSE(view().HasOpenEntry()) << dx;
  }
}

TEST_F(JobViewTest, SwipedRightAnEntryOpensAfterItsListsButtons) {
  struct Case {
    JobList list;
    int buttons;  // on the entry's left
  };
  const Case cases[] = {
      {JobList::kQueued, 2}, {JobList::kPrinted, 2}, {JobList::kArchived, 1}, {JobList::kTrash, 1}};
  for (const Case& c : cases) {
    Add(jobs().list(c.list), {.name = "entry"});
    ShowList(c.list);
    // Just past one button, then just short of two, then past two.
    for (int dx : {90, 150, 170}) {
      SwipeFirst(dx);
      // A swipe opens once it uncovers every button, 80 pixels each: with two buttons 90 and 150
      // stay closed and 170 opens; with one button, all three open.
      const bool open = dx >= c.buttons * 80;
      EXPECT_EQ(view().HasOpenEntry(), open) << static_cast<int>(c.list) << " " << dx;
      // An open entry counts as selected in its list.
      EXPECT_EQ(CountSelected(jobs().current()), open ? 1 : 0);
      Tap(ListArea().x + 300, RowY(3));  // a tap elsewhere closes it
      EXPECT_FALSE(view().HasOpenEntry());
    }
  }
}

TEST_F(JobViewTest, ButtonsBesideAnOpenEntryRunTheirActions) {
  struct Case {
    JobState state;
    int button;  // 1 near, 2 far
    JobState expected;
  };
  const Case cases[] = {{JobState::kPlay, 1, JobState::kPause},
                        {JobState::kPlay, 2, JobState::kSkip},
                        {JobState::kPause, 1, JobState::kPlay},
                        {JobState::kSkip, 2, JobState::kPause}};
  Add(jobs().queued(), {.name = "entry"});
  const gfx::Rect area = ListArea();
  for (const Case& c : cases) {
    {
      std::lock_guard lock(jobs().queued());
      jobs().queued().Get(0)->bytes[queues::kStateOffset] = static_cast<uint8_t>(c.state);
    }
    // A left swipe uncovers the buttons on the entry's right.
    SwipeFirst(-200);
    ASSERT_TRUE(view().HasOpenEntry());
    // The buttons lie right of the entry's edge, 80 pixels each, the near one first.
    Tap(area.right() - 160 + (c.button - 1) * 80 + 40, RowY(0));
    EXPECT_EQ(StateAt(jobs().queued(), 0), c.expected);
    EXPECT_FALSE(view().HasOpenEntry());
  }
  // None of the state changes asked a question.
  EXPECT_TRUE(asked_.empty());

  // Swiped right: archive near, trash far, each asked first; "No" keeps the entry open.
  answer_ = false;
  SwipeFirst(200);
  // 40 pixels in from the left is the far slot, trash; the answer is No, so the entry stays.
  Tap(area.x + 40, RowY(0));
  EXPECT_EQ(asked_, std::vector<std::string>{"<Move layout to trash?>"});
  EXPECT_TRUE(view().HasOpenEntry());
  EXPECT_EQ(CountSelected(jobs().queued()), 1);
  answer_ = true;
  // The second slot from the left is the near one, archive; with Yes the entry leaves Queued.
  Tap(area.x + 120, RowY(0));
  EXPECT_EQ(asked_.back(), "<Archive layout?>");
  EXPECT_EQ(Names(jobs().archived()), std::vector<std::string>{"entry"});
  EXPECT_EQ(jobs().queued().count(), 0);
  EXPECT_FALSE(view().HasOpenEntry());
}

TEST_F(JobViewTest, ReorderIsKeptInMemoryUntilTheListsNextSave) {
  for (const char* name : {"a", "b", "c"}) Add(jobs().queued(), {.name = name});
  // The handle lies at the row's right end; a drag starting there reorders instead of scrolling.
  const int handle_x = ListArea().right() - 10;
  // Entry "a" by its handle down to the third row.
  Drag(handle_x, RowY(0), 0, RowY(2) - RowY(0));
  const std::vector<std::string> moved{"b", "c", "a"};
  EXPECT_EQ(Names(jobs().queued()), moved);

  // A restart without any other change finds the old order.
  jobs().queued().Open("Out.db", true);
  EXPECT_EQ(Names(jobs().queued()), (std::vector<std::string>{"a", "b", "c"}));

  Drag(handle_x, RowY(0), 0, RowY(2) - RowY(0));
  // Only a save writes the reordered list, so reopening the same file shows the moved order.
  ASSERT_TRUE(jobs().queued().Save().ok());
  jobs().queued().Open("Out.db", true);
  EXPECT_EQ(Names(jobs().queued()), moved);
}

TEST_F(JobViewTest, ActiveLineButtonDependsOnTheEngine) {
  struct Case {
    bool running;
    int dx;  // the swipe
    const char* question;
  };
  const Case cases[] = {{false, 100, "<Delete job?>"},
                        {false, -100, "<Start job?>"},
                        {true, 100, "<Abort job?>"},
                        {true, -100, "<Stop job?>"}};
  const gfx::Rect line = ActiveArea();
  for (const Case& c : cases) {
    // Each round starts with a single active entry.
    jobs().active().Clear(false);
    Add(jobs().active(), {.name = "active"});
    jobs().status().kind = c.running ? 5 : 0;
    // Cleared so that any request seen afterwards comes from this round's action.
    jobs().status().request = queues::PrintRequest::kNone;
    answer_ = true;
    // Short of the button: it closes again.
    Drag(line.x + 200, line.y + 50, c.dx / 2, 0);
    EXPECT_FALSE(view().HasOpenEntry());
    Drag(line.x + 200, line.y + 50, c.dx, 0);
    ASSERT_TRUE(view().HasOpenEntry());
    // The button sits on the side the swipe uncovered: the left edge after a right swipe, the
    // right edge after a left one.
    Tap(c.dx > 0 ? line.x + 40 : line.right() - 40, line.y + 50);
    ASSERT_FALSE(asked_.empty());
    EXPECT_EQ(asked_.back(), c.question);
    EXPECT_FALSE(view().HasOpenEntry());
  }
  // The last two asked the engine to abort, then to stop.
  EXPECT_EQ(jobs().status().request.load(), queues::PrintRequest::kStop);
  // Delete moved the first one to Trashcan; start gave the second play.
  EXPECT_EQ(Names(jobs().trash()), std::vector<std::string>{"active"});

  // A code the line does not have acts on nothing, not on the list's selection.
  Add(jobs().queued(), {.name = "selected"});
  SelectAll(jobs().queued(), true);
  const size_t asked = asked_.size();
  // The code is run for the active line (true), which has no entry left after the last round, so
  // it returns false, asks nothing and leaves the selected queued entry alone.
  EXPECT_FALSE(page().RunJobAction(*panel_, queues::kJobTrash, true));
  EXPECT_EQ(asked_.size(), asked);
  EXPECT_EQ(Names(jobs().queued()), std::vector<std::string>{"selected"});
}

TEST_F(JobViewTest, DrawsNothingWhileTheStartupPageIsShown) {
  Add(jobs().queued(), {.name = "queued"});
  Add(jobs().active(), {.name = "active"});
  ThePrinter().set_link_state(1);  // the link dropped: the start-up page stays
  panel_->ShowStartupPage();
  ASSERT_NE(panel_->current_page(), &page());
  // Flushes the back surface, then copies the list's width of pixels from the active line's top
  // down to 300 pixels below the list's top.
  const auto pixels = [this] {
    const gfx::Surface& back = panel_->back_surface();
    back.Flush();
    std::vector<uint32_t> seen;
    for (int y = ActiveArea().y; y < ListArea().y + 300; ++y) {
      const uint32_t* row = back.Row(y) + ListArea().x;
      seen.insert(seen.end(), row, row + ListArea().width);
    }
    return seen;
  };
  const std::vector<uint32_t> before = pixels();
  // A rescroll while another page is current must not draw into that region.
  view().Rescroll();
  EXPECT_TRUE(pixels() == before);
}

// With the panel's own loop: holding an entry is a long press after the view's 600 ms.
class JobViewLoopTest : public testing::VLpanelTest {};

TEST_F(JobViewLoopTest, HoldingAnEntryStartsMultiSelect) {
  testing::RegisterSettingsOnce();
  queues::LayoutSummary layout;
  layout.key = "held";
  layout.name = "held";
  // Added through the queue itself rather than through the scene's Add.
  queues().job_queue().AddLayout(layout, JobState::kPlay);
  LinkPrinter();
  const gfx::Rect list = Call([this] { return panel().touch_area(1); });
  // 54 + 50 below the list's top is inside the first row; RowY(0) in mode 0 gives list.y + 104.
  const int x = list.x + 200, y = list.y + 54 + 50;
  Inject(platform::DisplayEvent::Kind::kTouchDown, x, y, Now());
  // Only a touch down has been sent, so multi-select can come only from the loop's own hold
  // timing; each check reads the flag through Call, repeated by WaitFor until it holds.
  EXPECT_TRUE(recorder_.WaitFor(
      [&] { return Call([this] { return panel().main_page().view_modes().jobs_multi_select; }); }));
  Inject(platform::DisplayEvent::Kind::kTouchUp, x, y, Now());
  EXPECT_TRUE(recorder_.WaitFor([&] {
    return Call([this] { return panel().widget(kIdOutqSelectAll)->visible(); });
  }));
  // The held entry is the one selected.
  EXPECT_EQ(CountSelected(queues().job_queue().queued()), 1);
}

// The same for the source list: the view starts the timer when the finger names an entry.
TEST_F(JobViewLoopTest, HoldingASourceEntryStartsMultiSelect) {
  testing::RegisterSettingsOnce();
  LinkPrinter();
  testing::AppendSourceRecord(queues().source_queue().recent(),
                              testing::MakeSourceImage("held", {.title = "held"}));
  Call([this] { panel().source_view().Rescroll(); });  // as the queue's change command does
  // The source list is touch area 3 and its first row starts nearer its top, at y + 50.
  const gfx::Rect list = Call([this] { return panel().touch_area(3); });
  const int x = list.x + 200, y = list.y + 50;
  Inject(platform::DisplayEvent::Kind::kTouchDown, x, y, Now());
  EXPECT_TRUE(recorder_.WaitFor([&] {
    return Call([this] { return panel().main_page().view_modes().sources_multi_select; });
  }));
  Inject(platform::DisplayEvent::Kind::kTouchUp, x, y, Now());
  EXPECT_EQ(CountSelected(queues().source_queue().recent()), 1);
}

TEST_F(JobViewLoopTest, AJobThatStartsShowsOnTheActiveLine) {
  testing::RegisterSettingsOnce();
  queues::LayoutSummary layout;
  layout.key = "next";
  layout.name = "next";
  // A uniform thumbnail, so the drawn line differs from the background.
  layout.thumbnail.assign(queues::kThumbnailSize, 0x40);
  queues().job_queue().AddLayout(layout, JobState::kPlay);
  LinkPrinter();
  // Waits until the recorder has seen this command once before looking at the drawing.
  ASSERT_TRUE(recorder_.WaitForCount("Command(47,0)", 1));
  // The line's thumbnail corner is no longer the page's background.
  const auto drawn = [this] {
    return Call([this] {
      const gfx::Rect line = panel().touch_area(4);
      panel().back_surface().Flush();
      // Compares a single pixel 50 pixels into the active line with the page background at the
      // same place.
      return panel().back_surface().Row(line.y + 50)[line.x + 50] !=
             panel().background().Row(line.y + 50)[line.x + 50];
    });
  };
  EXPECT_TRUE(recorder_.WaitFor(drawn));
}

TEST(JobViewTexts, PrintedEntriesShowTheirDurationAndCopies) {
  // Fixing the zone makes the formatted date independent of the machine running the test.
  setenv("TZ", "UTC", 1);
  tzset();
  jobview::JobRow row;
  row.time = testing::kSceneTime;
  // 2 days, 3 hours, 4 minutes and 5 seconds is 183845 seconds, shown as (2:03:04:05).
  row.end_time = testing::kSceneTime + 2 * 86400 + 3 * 3600 + 4 * 60 + 5;
  row.width_mm = 1600;
  row.length_mm = 2350;
  row.copies = 3;
  row.copies_done = 2;
  EXPECT_EQ(jobview::DateAndSize(row, true, false),
            "02/03/26 10:30 (2:03:04:05) - Size: 1600 x 2350 mm");
  // In metres the width keeps three decimals (1.600) while the length is rounded to one: 2350 mm
  // becomes 2.4 m.
  EXPECT_EQ(jobview::DateAndSize(row, true, true),
            "02/03/26 10:30 (2:03:04:05) - Size: 1.600 x 2.4 m");
  // Outside Printed, or without an end, no duration.
  EXPECT_EQ(jobview::DateAndSize(row, false, false), "02/03/26 10:30 - Size: 1600 x 2350 mm");
  // With no end time there is no duration, even in Printed.
  row.end_time = 0;
  EXPECT_EQ(jobview::DateAndSize(row, true, false), "02/03/26 10:30 - Size: 1600 x 2350 mm");
  row.time = 0;  // ended without starting
  row.end_time = testing::kSceneTime;
  // A zero start gives no duration either, whatever the end.
  EXPECT_EQ(jobview::DateAndSize(row, true, false).find('('), std::string::npos);
  // In Printed the text shows done/total, elsewhere only the total.
  EXPECT_EQ(jobview::CopiesText(row, true), "Copies: 2/3");
  EXPECT_EQ(jobview::CopiesText(row, false), "Copies: 3");
}

}  // namespace
}  // namespace vellora
