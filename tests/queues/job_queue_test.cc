/*
 * Tests JobQueue, which keeps five job lists (queued, active, printed, archived, trash) as files
 * under a temporary drive root. A fixture writes the lists from short text entries and reads them
 * back in the same form. Each test builds a queue whose hooks record deleted layouts and posted
 * commands, fills the lists, runs one queue operation, then compares every list in view order. It
 * also compares what a fresh queue reads from the saved files, through Reloaded. Table tests call
 * Reset before each row, so every row starts from empty files and empty hook records.
 */
#include "queues/job_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/drive_map.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vellora::queues {
namespace {

using Entries = std::vector<std::string>;

// Entries are written "key" + state digit, with a trailing "*" when selected: "a1*".
struct Lists {
  // Each field holds one list's entries in view order; a brace list that names fewer lists leaves
  // the rest empty, so {{"a1"}} is a single queued entry and nothing else.
  Entries queued = {}, active = {}, printed = {}, archived = {}, trash = {};
};

class JobQueueTest : public ::testing::Test {
 protected:
  JobQueueTest() {
    // Drive paths resolve under the temporary directory for the life of the fixture; the
    // destructor sets the root back to empty.
    SetDrivesRoot(dir_.path());
    std::filesystem::create_directories(dir_.File("D/Vellora"));
    // The queue sees only drive D, with no second disk and no parity, and every volume flush
    // reports success.
    env_.disks = [] { return QueueDisks{'D', 0, false}; };
    env_.flush_volume = [](char) { return true; };
    // Entry times come from now_, so every new entry is stamped 1000 unless a test moves the
    // clock.
    env_.now = [this] { return now_.load(); };
    queue_ = MakeQueue();
  }
  ~JobQueueTest() override { SetDrivesRoot(""); }

  std::unique_ptr<JobQueue> MakeQueue() {
    JobQueueHooks hooks;
    // Only keys the test puts in missing_ count as unavailable; any other key is taken to have its
    // layout.
    hooks.layout_available = [this](const std::string& key) { return !missing_.count(key); };
    hooks.delete_layout = [this](const std::string& key) { deleted_.push_back(key); };
    hooks.post_command = [this](int command) { posted_.push_back(command); };
    return std::make_unique<JobQueue>(&env_, std::move(hooks));
  }

  // Parses each entry as key, one state digit and an optional "*": "a1*" gives key "a", state 1,
  // selected. A state needs exactly one digit, because the key is everything before the last
  // character of the body.
  void Fill(QueueDatabase& list, const Entries& entries) {
    for (const std::string& text : entries) {
      const bool selected = text.back() == '*';
      const std::string body = selected ? text.substr(0, text.size() - 1) : text;
      LayoutSummary layout;
      layout.key = body.substr(0, body.size() - 1);
      QueueRecord record =
          JobEntryToRecord(NewJobEntry(layout, static_cast<JobState>(body.back() - '0')));
      const int index = list.AppendCopy(record, false);
      // AppendCopy's index is mirrored when the list's order is 1: with three entries, index 2
      // becomes view index 0. This sets the selected byte on the entry just added, and puts it
      // where Show lists it.
      list.Get(list.order() == 1 ? list.count() - 1 - index : index)->bytes[kSelectedOffset] =
          selected ? 1 : 0;
    }
    // Saving here is what lets Reloaded and a later Load see the filled list.
    list.Save();
  }

  void Fill(const Lists& lists) {
    // The queue is loaded first; each list is then appended to and saved in turn, so a list the
    // Lists value leaves empty stays empty on disk.
    queue_->Load();
    Fill(queue_->queued(), lists.queued);
    Fill(queue_->active(), lists.active);
    Fill(queue_->printed(), lists.printed);
    Fill(queue_->archived(), lists.archived);
    Fill(queue_->trash(), lists.trash);
  }

  // A fresh queue over empty files, for the next row of a table.
  void Reset() {
    // The new queue is not loaded here; Fill loads it after the directory has been recreated
    // empty.
    queue_ = MakeQueue();
    std::filesystem::remove_all(dir_.File("D/Vellora"));
    std::filesystem::create_directories(dir_.File("D/Vellora"));
    posted_.clear();
    deleted_.clear();
  }

  // A list in view order, "key" + state (+ "*" while selected).
  static Entries Show(QueueDatabase& list) {
    Entries shown;
    // The list is held locked while it is read; the state byte is written as its number, so state
    // 7 shows as "7".
    std::lock_guard lock(list);
    for (int i = 0; i < list.count(); ++i) {
      const QueueRecord& record = *list.Get(i);
      shown.push_back(std::string(RecordKey(record)) +
                      std::to_string(record.bytes[kStateOffset]) +
                      (RecordSelected(record) ? "*" : ""));
    }
    return shown;
  }

  void ExpectLists(const Lists& want) {
    EXPECT_EQ(Show(queue_->queued()), want.queued) << "Queued";
    EXPECT_EQ(Show(queue_->active()), want.active) << "Active";
    EXPECT_EQ(Show(queue_->printed()), want.printed) << "Printed";
    EXPECT_EQ(Show(queue_->archived()), want.archived) << "Archived";
    EXPECT_EQ(Show(queue_->trash()), want.trash) << "Trashcan";
  }

  // What a fresh queue reads back from the files.
  Lists Reloaded() {
    // A second queue over the same files, loaded on its own, shows only what was saved; queue_ is
    // left as it is.
    auto reloaded = MakeQueue();
    reloaded->Load();
    return {Show(reloaded->queued()), Show(reloaded->active()), Show(reloaded->printed()),
            Show(reloaded->archived()), Show(reloaded->trash())};
  }

  testing::TempDir dir_;
  QueueEnvironment env_;
  std::atomic<int64_t> now_{1000};
  std::set<std::string> missing_;
  std::vector<std::string> deleted_;
  std::vector<int> posted_;
  std::unique_ptr<JobQueue> queue_;
};

// Play and pause send a layout to the queue as states 1 and 2, in the order added; none sends it
// to the archive as state 0. Copies of 0 are stored as 1, and the time is the clock's 1000.
TEST_F(JobQueueTest, NewLayoutsGoWhereTheirButtonSends) {
  queue_->Load();
  LayoutSummary layout;
  layout.key = "l";
  layout.name = "Roses";
  layout.copies = 0;  // the layout gave none: one copy
  layout.width_mm = 1600;
  queue_->AddLayout(layout, JobState::kPlay);
  queue_->AddLayout(layout, JobState::kPause);
  queue_->AddLayout(layout, JobState::kNone);
  ExpectLists({{"l1", "l2"}, {}, {}, {"l0"}, {}});
  const JobEntry entry = JobEntryFromRecord(*queue_->queued().Get(0));
  EXPECT_STREQ(entry.layout_name, "Roses");
  EXPECT_EQ(entry.copies, 1);
  EXPECT_FLOAT_EQ(entry.width_mm, 1600);
  EXPECT_EQ(entry.time, 1000);
  EXPECT_EQ(Reloaded().queued, (Entries{"l1", "l2"}));
}

TEST_F(JobQueueTest, StartNextTakesTheFirstPlayEntryAboveAnyPause) {
  struct Case {
    const char* what;
    Lists before;
    bool started;
    Lists after;
  };
  // StartNext moves the first queued entry in play (1) to active and posts one
  // kCommandPrintActive. A pause (2) ends the search, a skip (3) and states 0, 4, 7 and 8 are
  // passed over, and an entry already in active stops any start.
  const std::vector<Case> cases = {
      {"play", {{"a1", "b1"}}, true, {{"b1"}, {"a1"}}},
      {"a pause holds everything below it", {{"a2", "b1"}}, false, {{"a2", "b1"}}},
      {"a skip does not", {{"a3", "b1"}}, true, {{"a3"}, {"b1"}}},
      {"none, stopped, completed and aborted are passed over",
       {{"a0", "b4", "c7", "d8", "e1"}},
       true,
       {{"a0", "b4", "c7", "d8"}, {"e1"}}},
      {"a restored none entry is not printed", {{"r0"}}, false, {{"r0"}}},
      {"an Active entry blocks", {{"b1"}, {"x8"}}, false, {{"b1"}, {"x8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Fill(c.before);
    EXPECT_EQ(queue_->StartNext(), c.started);
    ExpectLists(c.after);
    EXPECT_EQ(posted_, c.started ? std::vector<int>{kCommandPrintActive} : std::vector<int>{});
    EXPECT_EQ(Reloaded().active, c.after.active);
  }
}

TEST_F(JobQueueTest, ActionsOnTheSelectedEntriesOfTheCurrentList) {
  struct Case {
    const char* what;
    JobList current;
    int code;
    Lists before;
    Lists after;
    Entries deleted;
  };
  // Codes depend on the current list. 1 deletes, 2 trashes, 6 archives and 7 restores. Play, pause
  // and skip count up from a base: 8 in the queue, 3 in the trash, 11 in printed and archived. So
  // 5 in the trash requeues as a skip (state 3), and 13 in the archive copies as a skip. Only
  // delete calls delete_layout. Restore keeps the state. Copy leaves the source entry in place but
  // clears its selection.
  const std::vector<Case> cases = {
      {"delete", JobList::kQueued, 1, {{"a1*", "b2"}}, {{"b2"}}, {"a"}},
      {"delete from the trashcan", JobList::kTrash, 1, {{}, {}, {}, {}, {"t0*"}}, {}, {"t"}},
      {"trash", JobList::kPrinted, 2, {{}, {}, {"p7*", "q7"}}, {{}, {}, {"q7"}, {}, {"p7"}}, {}},
      {"requeue play", JobList::kTrash, 3, {{"a1"}, {}, {}, {}, {"t0*"}}, {{"a1", "t1"}}, {}},
      {"requeue skip", JobList::kTrash, 5, {{}, {}, {}, {}, {"t7*", "u7"}},
       {{"t3"}, {}, {}, {}, {"u7"}}, {}},
      {"archive", JobList::kPrinted, 6, {{}, {}, {"p7*"}}, {{}, {}, {}, {"p7"}}, {}},
      {"archive from the queue", JobList::kQueued, 6, {{"a2*"}}, {{}, {}, {}, {"a2"}}, {}},
      {"restore keeps the state", JobList::kArchived, 7, {{}, {}, {}, {"r0*"}}, {{"r0"}}, {}},
      {"restore from the trashcan", JobList::kTrash, 7, {{}, {}, {}, {}, {"t8*"}}, {{"t8"}}, {}},
      {"set pause", JobList::kQueued, 9, {{"a1*", "b1"}}, {{"a2", "b1"}}, {}},
      {"set skip", JobList::kQueued, 10, {{"a1", "b2*"}}, {{"a1", "b3"}}, {}},
      {"copy to queue, playing", JobList::kPrinted, 11, {{"a1"}, {}, {"p7*"}},
       {{"a1", "p1"}, {}, {"p7"}}, {}},
      {"copy to queue, skipped", JobList::kArchived, 13, {{}, {}, {}, {"r0*", "s0"}},
       {{"r3"}, {}, {}, {"r0", "s0"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Fill(c.before);
    queue_->SetCurrent(c.current);
    // Every row's action reports a positive result; after the table, an unknown code returns -1.
    EXPECT_GT(queue_->Act(c.code), 0);
    ExpectLists(c.after);
    EXPECT_EQ(deleted_, c.deleted);
    // Only queued, archived and trash are compared against the saved files here.
    const Lists saved = Reloaded();
    EXPECT_EQ(saved.queued, c.after.queued);
    EXPECT_EQ(saved.archived, c.after.archived);
    EXPECT_EQ(saved.trash, c.after.trash);
  }
  EXPECT_EQ(queue_->Act(99), -1);
}

// The copy placed in the queue is stamped with the clock at the time of copying (5000), while the
// printed entry keeps its own 1000.
TEST_F(JobQueueTest, CopyToQueueIsDatedNowAndLeavesThePrintedEntry) {
  Fill({{}, {}, {"p7*"}});
  now_ = 5000;
  queue_->SetCurrent(JobList::kPrinted);
  queue_->Act(kJobCopyPlay);
  EXPECT_EQ(JobEntryFromRecord(*queue_->queued().Get(0)).time, 5000);
  EXPECT_EQ(JobEntryFromRecord(*queue_->printed().Get(0)).time, 1000);
}

TEST_F(JobQueueTest, ActiveLineActions) {
  // Starting sets the active entry's state from 8 to 1, saves it and posts kCommandPrintActive.
  // Stop and abort change only the status request, text and colour, not the lists.
  Fill({{}, {"x8"}});
  EXPECT_EQ(queue_->Act(kJobStartActive), 1);
  ExpectLists({{}, {"x1"}});
  EXPECT_EQ(posted_, std::vector<int>{kCommandPrintActive});
  EXPECT_EQ(Reloaded().active, Entries{"x1"});

  EXPECT_EQ(queue_->Act(kJobStopActive), 1);
  EXPECT_EQ(queue_->status().request.load(), PrintRequest::kStop);
  EXPECT_EQ(queue_->status().text(), "<Stopping job>...");
  EXPECT_EQ(queue_->status().colour(), kColourOrange);
  queue_->Act(kJobAbortActive);
  EXPECT_EQ(queue_->status().request.load(), PrintRequest::kAbort);
  EXPECT_EQ(queue_->status().text(), "<Aborting job>...");

  // DeleteActive moves the active entry to the trash and returns false once active is empty; a
  // start with nothing active then returns 0.
  EXPECT_TRUE(queue_->DeleteActive());
  ExpectLists({{}, {}, {}, {}, {"x1"}});
  EXPECT_FALSE(queue_->DeleteActive());
  EXPECT_EQ(queue_->Act(kJobStartActive), 0);
}

TEST_F(JobQueueTest, PrintOutcomesAreFiledAsTheEngineReportsThem) {
  using Kind = PrintOutcome::Kind;
  struct Case {
    const char* what;
    PrintOutcome outcome;
    Lists after;
    StatusKind status;
    const char* text;
    uint32_t colour;
  };
  // An outcome is given as kind, a flag that is true where sending began, start and end times,
  // total copies, copies done, and an optional text. An error before sending changes no list and
  // shows red. Completion files the active entry as 7. A printer abort keeps it active and files
  // an 8. A stop requeues it on top as a pause (2) and files a 4 only if sending began. An abort
  // never requeues and files an 8 only if sending began.
  const std::vector<Case> cases = {
      {"error before sending",
       {Kind::kErrorBeforeSending, false, 0, 0, 0, 0, "<Printer offline!>"},
       {{"q1"}, {"x1"}},
       StatusKind::kError,
       "<Printer offline!>",
       kColourRed},
      {"completed", {Kind::kCompleted, true, 2000, 2600, 3, 3}, {{"q1"}, {}, {"x7"}},
       StatusKind::kCompleted, "", kColourNone},
      {"aborted by the printer", {Kind::kPrinterAborted, true, 2000, 2600, 2, 1},
       {{"q1"}, {"x8"}, {"x8"}}, StatusKind::kAborted, "<Aborted from printer!>", kColourOrange},
      {"stopped after sending began", {Kind::kStopRequest, true, 2000, 2600, 2, 1},
       {{"x2", "q1"}, {}, {"x4"}}, StatusKind::kIdle, "", kColourNone},
      {"stopped before sending", {Kind::kStopRequest, false, 0, 2600, 2, 0}, {{"x2", "q1"}},
       StatusKind::kIdle, "", kColourNone},
      {"aborted after sending began", {Kind::kAbortRequest, true, 2000, 2600, 2, 1},
       {{"q1"}, {}, {"x8"}}, StatusKind::kIdle, "", kColourNone},
      {"aborted before sending", {Kind::kAbortRequest, false, 0, 2600, 2, 0}, {{"q1"}},
       StatusKind::kIdle, "", kColourNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Fill({{"q1"}, {"x1"}});
    queue_->FileOutcome(c.outcome);
    ExpectLists(c.after);
    EXPECT_EQ(queue_->status().kind.load(), static_cast<uint8_t>(c.status));
    EXPECT_EQ(queue_->status().text(), c.text);
    EXPECT_EQ(queue_->status().colour(), c.colour);
    // Every outcome, the error too, posts exactly one kCommandPrintEnded.
    EXPECT_EQ(posted_, std::vector<int>{kCommandPrintEnded});
    const Lists saved = Reloaded();
    EXPECT_EQ(saved.queued, c.after.queued);
    EXPECT_EQ(saved.active, c.after.active);
    ASSERT_EQ(saved.printed, c.after.printed);
    // The printed entry carries the outcome's times (2000 and 2600) and both copy counts, not the
    // values it had while queued.
    if (!c.after.printed.empty()) {
      // The times and copies of the print reach the file.
      auto reloaded = MakeQueue();
      reloaded->Load();
      const JobEntry entry = JobEntryFromRecord(*reloaded->printed().Get(0));
      EXPECT_EQ(entry.time, 2000);
      EXPECT_EQ(entry.end_time, 2600);
      EXPECT_EQ(entry.copies, c.outcome.copies_total);
      EXPECT_EQ(entry.copies_done, c.outcome.copies_done);
    }
  }
}

TEST_F(JobQueueTest, PrintedShowsTheNewestFirst) {
  Fill({{}, {"a1"}});
  queue_->FileOutcome({PrintOutcome::Kind::kCompleted, true, 10, 20, 1, 1});
  // A second entry is put in active after the first print is filed, so printed then holds two
  // entries from two outcomes.
  Fill(queue_->active(), {"b1"});
  queue_->FileOutcome({PrintOutcome::Kind::kCompleted, true, 30, 40, 1, 1});
  // Printed lists the last filed entry first, in memory and in the saved file alike; this is the
  // list order that Fill mirrors its indexes for.
  EXPECT_EQ(Show(queue_->printed()), (Entries{"b7", "a7"}));
  EXPECT_EQ(Reloaded().printed, (Entries{"b7", "a7"}));
}

TEST_F(JobQueueTest, LoadMarksLayoutsWithMissingImagesAndCopiesTheActiveState) {
  Fill({{"a1", "gone1"}, {"x8"}, {"p7"}, {}, {}});
  missing_ = {"gone"};
  // A selection saved by an earlier run is not taken over.
  queue_->queued().Get(0)->bytes[kSelectedOffset] = 1;
  queue_->queued().Save();
  const uint64_t log_start = TheLog().write_count();
  queue_ = MakeQueue();
  // The load marks "gone" invalid because missing_ makes its layout unavailable. It takes the
  // status kind (8) from the active entry's state, starts on the queued list, and logs one line
  // per list with a count of the entries that failed.
  queue_->Load();
  EXPECT_FALSE(RecordInvalid(*queue_->queued().Get(0)));
  EXPECT_FALSE(RecordSelected(*queue_->queued().Get(0)));
  EXPECT_TRUE(RecordInvalid(*queue_->queued().Get(1)));
  EXPECT_EQ(queue_->status().kind.load(), 8);
  EXPECT_EQ(queue_->current_list(), JobList::kQueued);
  const auto logged = testing::LoggedSince(log_start);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "OutQ_Load: begin", "Checking Out.db...", "1 entries failed",
                        "Checking Out_Printed.db...", "Checking Out_Archive.db...",
                        "Checking Out_Trash.db...", "OutQ_Load: end (2 items)"}));
}

// Every trash entry's layout is deleted in list order, whatever its state, and the saved trash
// ends up empty.
TEST_F(JobQueueTest, EmptyTrashDeletesEveryLayout) {
  Fill({{}, {}, {}, {}, {"t1", "u0"}});
  queue_->EmptyTrash();
  EXPECT_EQ(deleted_, (std::vector<std::string>{"t", "u"}));
  EXPECT_TRUE(Reloaded().trash.empty());
}

TEST_F(JobQueueTest, CopiesEditorBounds) {
  queue_->Load();
  PrintStatus& status = queue_->status();
  status.current_copy = 1;
  // With this first argument no copies range is given at all, whatever the current copy.
  EXPECT_FALSE(queue_->CopiesEditor("ABC").has_value()) << "the printer cannot change copies";
  struct Case {
    int32_t current_copy;
    std::optional<int32_t> lowest;
  };
  // The lowest copy count offered is one above the current copy but never below 2, and the highest
  // is 5000. For example, current copy 4 gives 5 to 5000, current copy 0 gives 2, and current copy
  // 5000 leaves no range.
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{4, 5}, Case{4999, 5000}, Case{5000, {}}}) {
    SCOPED_TRACE(c.current_copy);
    status.current_copy = c.current_copy;
    auto range = queue_->CopiesEditor("XY");
    ASSERT_EQ(range.has_value(), c.lowest.has_value());
    if (range) {
      EXPECT_EQ(range->lowest, *c.lowest);
      EXPECT_EQ(range->highest, 5000);
    }
  }
  status.current_copy = 2;
  status.copy_count = 2;
  // With current copy 2, the value 2 is refused, as is 5001 above the top; 3 is accepted and
  // written to copy_count.
  EXPECT_FALSE(queue_->ChangeCopies(2));
  EXPECT_FALSE(queue_->ChangeCopies(5001));
  EXPECT_TRUE(queue_->ChangeCopies(3));
  EXPECT_EQ(status.copy_count.load(), 3);
}

TEST(JobToolbarTest, PlayPauseAndSkipDependOnTheList) {
  struct Case {
    JobList list;
    int play;
  };
  // Trash, delete, archive and restore have the same code in every list; only play, pause and skip
  // differ, as a base followed by the next two numbers.
  for (const Case& c : {Case{JobList::kQueued, 8}, Case{JobList::kTrash, 3},
                        Case{JobList::kPrinted, 11}, Case{JobList::kArchived, 11}}) {
    EXPECT_EQ(ToolbarCode(ToolbarButton::kPlay, c.list), c.play);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kPause, c.list), c.play + 1);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kSkip, c.list), c.play + 2);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kTrash, c.list), 2);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kDelete, c.list), 1);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kArchive, c.list), 6);
    EXPECT_EQ(ToolbarCode(ToolbarButton::kRestore, c.list), 7);
  }
}

}  // namespace
}  // namespace vellora::queues
