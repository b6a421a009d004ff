/*
 * Exercises the main page on the fixture's headless panel by setting parameters, issuing widget
 * commands through Issue, and reading back widget state, queue lists, and the questions and
 * notices the fixture records. The tests cover which layout controls are enabled and how Print,
 * Print suspended and Save file the layout in the job lists. They also cover how multi-select mode
 * swaps the source and job fields for toolbars, along with the grid, settings, touch areas, link
 * loss and active job label. Each test starts from the fixture's fresh temporary drives root.
 */
#include "panel/main_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/main_page_fixture.h"
#include "queues/job_entry.h"
#include "storage/array_fixture.h"

namespace vellora {
namespace {

using queues::JobList;
using queues::SourceList;
using testing::MainPageFixture;

// Parameters live in the process-wide registry, so a test writes one here and then issues the
// widget's command, the way a user's edit would reach the page.
TQFparameter& Parameter(int id) { return TheParameters().ParameterById(id); }

class MainPageTest : public MainPageFixture {
 protected:
  // Which of `ids` are visible, as a set.
  std::set<int> VisibleOf(std::initializer_list<int> ids) {
    std::set<int> visible;
    for (int id : ids) {
      if (W(id).visible()) visible.insert(id);
    }
    return visible;
  }
  // The list number is written before the filter command, because the command is when the page
  // applies it.
  void ChooseJobList(JobList list) {
    Parameter(kIdOutQView).SetNumber(static_cast<int>(list));
    Issue(kIdJobsFilter);
  }
  void ChooseSourceList(SourceList list) {
    Parameter(kIdSourceQView).SetNumber(static_cast<int>(list));
    Issue(kIdSourceFilter);
  }
  // Puts a received image into the layout; its name.
  std::string AddImageToLayout() {
    const std::string image = storage::ReceiveTestJob(300, 12);
    EXPECT_FALSE(image.empty());
    EXPECT_TRUE(panel_->layout_editor().AddImage(image));
    Issue(kIdCopiesField);  // any page command refreshes the page as the panel does
    return image;
  }
};

// These controls need an image in the layout: they are disabled while it is empty and after Clear,
// and enabled once an image is added.
constexpr int kNeedLayout[] = {kIdPrintModeField, kIdPrintDirection, kIdCopiesField, kIdPrint,
                               kIdPrintSuspended, kIdSave,           kIdClear,       kIdPuzzle};

TEST_F(MainPageTest, LayoutControlsFollowTheLayoutAndItsUndoSteps) {
  for (int id : kNeedLayout) EXPECT_FALSE(W(id).enabled()) << id;
  EXPECT_FALSE(W(kIdUndo).enabled());
  EXPECT_FALSE(W(kIdRedo).enabled());
  EXPECT_TRUE(W(kIdGrid).enabled());
  EXPECT_TRUE(W(kIdSettings).enabled());
  // Print without a layout adds nothing.
  Issue(kIdPrint);
  EXPECT_EQ(queues_->job_queue().queued().count(), 0);

  AddImageToLayout();
  for (int id : kNeedLayout) EXPECT_TRUE(W(id).enabled()) << id;
  // Adding the image is itself an undo step, while Redo stays off until something is undone.
  EXPECT_TRUE(W(kIdUndo).enabled());
  EXPECT_FALSE(W(kIdRedo).enabled());
  // The mode of the image's family is offered; the mode allows no SmartBidi.
  EXPECT_EQ(Parameter(kIdPrintModeField).choices(), (std::vector<std::string>{"A 600"}));
  EXPECT_EQ(Parameter(kIdPrintDirection).choices(), (std::vector<std::string>{"Uni", "Bidi"}));

  // A typed layout name is one undo step.
  Parameter(kIdLayoutName).SetText("Roll 7");
  // Only the field's command moves the parameter text into the editor.
  Issue(kIdLayoutNameField);
  EXPECT_EQ(panel_->layout_editor().layout_name(), "Roll 7");
  Issue(kIdUndo);
  EXPECT_EQ(panel_->layout_editor().layout_name(), "");
  EXPECT_TRUE(W(kIdRedo).enabled());
  Issue(kIdRedo);
  EXPECT_EQ(panel_->layout_editor().layout_name(), "Roll 7");

  Issue(kIdClear);
  for (int id : kNeedLayout) EXPECT_FALSE(W(id).enabled()) << id;
  // Clear also empties the mode choices, since no family is left to offer.
  EXPECT_TRUE(Parameter(kIdPrintModeField).choices().empty());
}

TEST_F(MainPageTest, PrintPrintSuspendedAndSaveFileTheLayoutInTheJobQueue) {
  AddImageToLayout();
  struct Case {
    int button;
    JobList list;
    queues::JobState state;
  };
  // Print and Print suspended add to Queued in the play or pause state; Save adds to Archived with
  // no state.
  const Case cases[] = {
      {kIdPrint, JobList::kQueued, queues::JobState::kPlay},
      {kIdPrintSuspended, JobList::kQueued, queues::JobState::kPause},
      {kIdSave, JobList::kArchived, queues::JobState::kNone},
  };
  const auto file_records = [](const char* name) {
    const std::string path = storage::VelloraPath('D', name);
    // The record count on disk is the file size divided by the record size, and a missing file
    // counts as 0, so equality shows each press saved the whole list.
    return std::filesystem::exists(path) ? std::filesystem::file_size(path) / queues::kRecordSize
                                         : 0;
  };
  for (const Case& c : cases) {
    queues::QueueDatabase& list = queues_->job_queue().list(c.list);
    const int before = list.count();
    Issue(c.button);
    ASSERT_EQ(list.count(), before + 1) << c.button;
    const queues::JobEntry entry = queues::JobEntryFromRecord(*list.Get(list.count() - 1));
    EXPECT_EQ(entry.state, static_cast<uint8_t>(c.state)) << c.button;
    // The layout's file exists and the list reached its database file.
    EXPECT_TRUE(AvailableLayout(entry.key).has_value()) << entry.key;
    EXPECT_EQ(file_records(list.file_name().c_str()), static_cast<uintmax_t>(list.count()));
  }
  // The layout stays in the editor for another print.
  EXPECT_FALSE(panel_->layout_editor().empty());
  EXPECT_TRUE(informed_.empty());
}

TEST_F(MainPageTest, SourceToolbarReplacesTheFieldsInMultiSelectMode) {
  AddRecords(queues_->source_queue().recent(), 2);
  AddRecords(queues_->source_queue().archive(), 1);
  AddRecords(queues_->source_queue().trash(), 1);
  const auto shown = [&] {
    return VisibleOf({kIdSourceFilter, kIdSourceView, kIdSourceqSelectAll, kIdSourceqUnselectAll,
                      kIdSourceqTrash, kIdSourceqDelete, kIdSourceqArchive, kIdSourceqRestore});
  };
  EXPECT_EQ(shown(), (std::set<int>{kIdSourceFilter, kIdSourceView}));
  struct Case {
    SourceList list;
    std::set<int> toolbar;
  };
  // In multi-select mode each source list swaps the filter and view fields for its own pair of
  // actions: Recent shows trash and archive, Archive shows trash and restore, and Trash shows
  // delete and restore.
  const Case cases[] = {
      {SourceList::kRecent, {19, 20, kIdSourceqTrash, kIdSourceqArchive}},
      {SourceList::kArchive, {19, 20, kIdSourceqTrash, kIdSourceqRestore}},
      {SourceList::kTrash, {19, 20, kIdSourceqDelete, kIdSourceqRestore}},
  };
  for (const Case& c : cases) {
    ChooseSourceList(c.list);
    EXPECT_EQ(queues_->source_queue().current_list(), c.list);
    // What a long press does: the view's mode with an entry selected.
    queues_->source_queue().current().Get(0)->bytes[queues::kSelectedOffset] = 1;
    page().view_modes().sources_multi_select = true;
    page().PageRefresh(*panel_, false);
    EXPECT_EQ(shown(), c.toolbar) << static_cast<int>(c.list);
    // Unselect all clears the mode, bringing the fields back.
    Issue(kIdSourceqUnselectAll);
    EXPECT_EQ(shown(), (std::set<int>{kIdSourceFilter, kIdSourceView}));
    // Select all starts the mode as well.
    Issue(kIdSourceqSelectAll);
    EXPECT_EQ(shown(), c.toolbar);
    Issue(kIdSourceqUnselectAll);
  }
  // An empty list has nothing to select: the fields stay.
  queues_->source_queue().trash().Clear(false);
  Issue(kIdSourceqSelectAll);
  EXPECT_EQ(shown(), (std::set<int>{kIdSourceFilter, kIdSourceView}));
}

TEST_F(MainPageTest, SourceActionAsksMovesAndEndsTheMode) {
  AddRecords(queues_->source_queue().recent(), 2);
  Issue(kIdSourceqSelectAll);
  // The fixture's dialog hook returns answer_, so false stands for the user's No: the question is
  // recorded but nothing moves.
  answer_ = false;
  Issue(kIdSourceqArchive);
  EXPECT_EQ(asked_, (std::vector<std::string>{"<Archive image?>"}));
  EXPECT_EQ(queues_->source_queue().archive().count(), 0);
  // "<No>" also ends the mode.
  EXPECT_FALSE(page().view_modes().sources_multi_select);
  EXPECT_TRUE(W(kIdSourceFilter).visible());

  answer_ = true;
  Issue(kIdSourceqSelectAll);
  // With Yes, both selected entries move from Recent to Archive and the mode ends.
  Issue(kIdSourceqArchive);
  EXPECT_EQ(queues_->source_queue().archive().count(), 2);
  EXPECT_EQ(queues_->source_queue().recent().count(), 0);
  EXPECT_TRUE(W(kIdSourceFilter).visible());
}

TEST_F(MainPageTest, JobToolbarByListAndPlayCopiesFromTheArchive) {
  queues::JobQueue& jobs = queues_->job_queue();
  AddRecords(jobs.queued(), 1, "q");
  AddRecords(jobs.printed(), 1, "p");
  AddRecords(jobs.archived(), 1, "a");
  AddRecords(jobs.trash(), 1, "t");
  struct Case {
    JobList list;
    std::set<int> toolbar;
    bool archive_buttons_enabled;
  };
  // The five selection and state buttons show in every job list; the last two buttons of each case
  // differ by list.
  const std::set<int> common = {kIdOutqSelectAll, kIdOutqUnselectAll, kIdOutqPlay, kIdOutqPause,
                                kIdOutqSkip};
  const auto with = [&](std::initializer_list<int> more) {
    std::set<int> s = common;
    s.insert(more);
    return s;
  };
  // Archive and Restore are enabled only in Queued and Printed.
  const Case cases[] = {
      {JobList::kQueued, with({kIdOutqTrash, kIdOutqArchive}), true},
      {JobList::kPrinted, with({kIdOutqTrash, kIdOutqArchive}), true},
      {JobList::kArchived, with({kIdOutqTrash, kIdOutqRestore}), false},
      {JobList::kTrash, with({kIdOutqDelete, kIdOutqArchive}), false},
  };
  const auto shown = [&] {
    return VisibleOf({kIdJobsFilter, kIdJobsView, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  };
  for (const Case& c : cases) {
    ChooseJobList(c.list);
    EXPECT_EQ(shown(), (std::set<int>{kIdJobsFilter, kIdJobsView}));
    Issue(kIdOutqSelectAll);
    EXPECT_EQ(shown(), c.toolbar) << static_cast<int>(c.list);
    EXPECT_EQ(W(kIdOutqArchive).enabled(), c.archive_buttons_enabled);
    EXPECT_EQ(W(kIdOutqRestore).enabled(), c.archive_buttons_enabled);
    Issue(kIdOutqUnselectAll);
  }

  // In Archived, restore is shown but does nothing; play copies the entry to the queue.
  ChooseJobList(JobList::kArchived);
  Issue(kIdOutqSelectAll);
  // Restore is disabled in Archived, so both counts stay at one.
  Issue(kIdOutqRestore);
  EXPECT_EQ(jobs.archived().count(), 1);
  EXPECT_EQ(jobs.queued().count(), 1);
  // Play copies the archived entry to the end of Queued in the play state without asking, and ends
  // the mode.
  Issue(kIdOutqPlay);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(jobs.archived().count(), 1);
  ASSERT_EQ(jobs.queued().count(), 2);
  EXPECT_EQ(queues::JobEntryFromRecord(*jobs.queued().Get(1)).state,
            static_cast<uint8_t>(queues::JobState::kPlay));
  EXPECT_TRUE(W(kIdJobsFilter).visible());
}

TEST_F(MainPageTest, GridSettingsTouchAreasAndTheLinkDropping) {
  Parameter(kIdLayoutGrid).SetNumber(0);
  // Each press flips the grid parameter between 0 and 1.
  Issue(kIdGrid);
  EXPECT_EQ(Parameter(kIdLayoutGrid).value(), 1);
  Issue(kIdGrid);
  EXPECT_EQ(Parameter(kIdLayoutGrid).value(), 0);
  // The settings page opens over the main page; closed at once, it changes nothing.
  bool opened = false;
  // Posted before the press, the task runs while the settings page is open, records the overlay,
  // and ends that loop level so the press can return.
  panel_->PostTask([&] {
    opened = panel_->overlay_count() > 0;
    panel_->loop().EndLevel(0);
  });
  Issue(kIdSettings);
  EXPECT_TRUE(opened);
  EXPECT_EQ(panel_->overlay_count(), 0);

  // These rectangles follow from the default PanelGeometry the fixture passes.
  EXPECT_EQ(panel_->touch_area(MainPage::kAreaLayout), (gfx::Rect{489, 71, 942, 932}));
  EXPECT_EQ(panel_->touch_area(MainPage::kAreaJobList), (gfx::Rect{15, 199, 460, 801}));
  EXPECT_EQ(panel_->touch_area(MainPage::kAreaActiveJob), (gfx::Rect{15, 93, 460, 100}));
  EXPECT_EQ(panel_->touch_area(MainPage::kAreaSourceList), (gfx::Rect{1444, 71, 460, 932}));
  EXPECT_EQ(panel_->touch_area(MainPage::kAreaDiskBar), (gfx::Rect{1441, 1012, 466, 59}));

  EXPECT_EQ(W(kIdInfoBar1).text(), "Version 2.30");
  // The fixture sets link state 2 in SetUp; dropping it to 0 and refreshing sends the panel back
  // to the startup page.
  ThePrinter().set_link_state(0);
  page().PageRefresh(*panel_, true);
  ASSERT_NE(panel_->current_page(), nullptr);
  EXPECT_EQ(panel_->current_page()->name(), "StartupPage");
  EXPECT_EQ(panel_->page(), VLpanel::Page::kStartup);
}

TEST_F(MainPageTest, ActiveJobLabelShowsThePrintMessageInItsColour) {
  queues::PrintStatus& status = queues_->job_queue().status();
  status.SetMessage("Printing", queues::kColourRed);
  page().PageRefresh(*panel_, true);
  // The message follows a colon after the label, and the two leading spaces are part of the text;
  // an empty message drops the colon.
  EXPECT_EQ(W(kIdActiveJob).text(), "  Active job: Printing");
  status.SetMessage("", queues::kColourNone);
  page().PageRefresh(*panel_, true);
  EXPECT_EQ(W(kIdActiveJob).text(), "  Active job");
}

}  // namespace
}  // namespace vellora
