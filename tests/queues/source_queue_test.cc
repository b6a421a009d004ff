/*
 * Tests the source queue on a mirrored pair of drive folders, D and E, under a temporary root. The
 * fixture replaces the queue's environment and hooks with fakes: file checks answer from a key
 * table, and deletions, alarms and change notices are recorded. The clock and the busy view are
 * atomic counters that the tests set. Each test then drives one path and checks the lists, the
 * saved database files, the hook records and the log lines: loading, a reception from begin to
 * end, waiting for a quiet view, actions on selected records, and emptying the trash.
 */
#include "queues/source_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vellora::queues {
namespace {

using vellora::testing::LoggedSince;
using vellora::testing::Slurp;
using vellora::testing::Spit;
using vellora::testing::TempDir;

// Exact whole-line match, so log expectations must give the full text of a line.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Keys come back in list order, so comparisons also check where records landed.
std::vector<std::string> Keys(QueueDatabase& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.count(); ++i) keys.emplace_back(RecordKey(*list.Get(i)));
  return keys;
}

// A mirrored array D, E; image files are faked by a table of key -> check result.
class SourceQueueTest : public ::testing::Test {
 protected:
  // The drives root is set before the queue exists, and the queue is built last, once every
  // environment callback and hook is filled in.
  SourceQueueTest() {
    SetDrivesRoot(dir_.path());
    std::filesystem::create_directories(dir_.File("D/Vellora"));
    std::filesystem::create_directories(dir_.File("E/Vellora"));
    env_.disks = [] { return QueueDisks{'D', 'E', true}; };
    env_.raise_alarm = [this](int code) { alarms_.push_back(code); };
    env_.flush_volume = [](char) { return true; };
    env_.now = [this] { return now_.load(); };
    SourceQueueHooks hooks;
    hooks.check_files = [this](const std::string& key) { return files_[key]; };
    hooks.delete_files = [this](const std::string& key) { deleted_.push_back(key); };
    // fetch_sub returns the value before the decrement, so a start of 3 answers busy three times
    // (3, 2, 1), then quiet at 0 and leaves -1.
    hooks.view_busy = [this] { return busy_polls_.fetch_sub(1) > 0; };
    hooks.changed = [this] { ++changed_; };
    queue_ = std::make_unique<SourceQueue>(&env_, std::move(hooks));
  }
  // Clears the drives root the constructor set.
  ~SourceQueueTest() override { SetDrivesRoot(""); }

  // Writes a database file of records with the given keys, run-time bytes set.
  void WriteDb(const std::string& name, const std::vector<std::string>& keys) {
    std::string bytes;
    for (const std::string& key : keys) {
      QueueRecord record{};
      SetRecordKey(record, key);
      // The run-time bytes are filled with 0x5a so that a later zero proves Load cleared them.
      std::memset(record.bytes + kLoadClearBegin, 0x5a, kLoadClearEnd - kLoadClearBegin);
      bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    // Only D's copy is written; E has none of these files.
    Spit(dir_.File("D/Vellora/" + name), bytes);
  }

  void AddSelected(QueueDatabase& list, const std::string& key, bool selected) {
    QueueRecord record{};
    SetRecordKey(record, key);
    // Each added record counts 1 MB, so list totals are known.
    SetField<float>(record, kSizeMbOffset, 1.0f);
    // The selected flag is set through the returned index on the stored copy, not on the local
    // record.
    const int index = list.AppendCopy(record, true);
    list.Get(index)->bytes[kSelectedOffset] = selected ? 1 : 0;
  }

  TempDir dir_;
  QueueEnvironment env_;
  std::vector<int> alarms_;
  std::map<std::string, SourceQueueHooks::FilesCheck> files_;
  std::vector<std::string> deleted_;
  std::atomic<int> busy_polls_{0};
  int changed_ = 0;
  std::atomic<int64_t> now_{1000};
  // Declared last, so it is destroyed first, before the tables its hooks write to.
  std::unique_ptr<SourceQueue> queue_;
};

TEST_F(SourceQueueTest, LoadMeasuresEveryImageAndMarksIncompleteOnes) {
  WriteDb("Source.db", {"1-1", "2-2", "3-3"});
  WriteDb("Source_Archive.db", {"4-4"});
  // One byte more than a record is not a whole number of records; the test expects an empty trash
  // and the database-size alarm.
  Spit(dir_.File("D/Vellora/Source_Trash.db"), std::string(kRecordSize + 1, '\0'));
  // Recent totals 3 + 2 + 0.5 = 5.5 MB; only 2-2 is incomplete, so 2.0 MB is purgeable.
  files_["1-1"] = {true, 3 * 1024 * 1024};
  files_["2-2"] = {false, 2 * 1024 * 1024};  // a data file missing
  files_["3-3"] = {true, 1024 * 1024 / 2};
  files_["4-4"] = {true, 1024 * 1024};
  const uint64_t start = TheLog().write_count();

  queue_->Load();

  QueueDatabase& recent = queue_->recent();
  ASSERT_EQ(Keys(recent), (std::vector<std::string>{"1-1", "2-2", "3-3"}));
  EXPECT_FLOAT_EQ(RecordSizeMb(*recent.Get(0)), 3.0f);
  EXPECT_FALSE(RecordInvalid(*recent.Get(0)));
  EXPECT_TRUE(RecordInvalid(*recent.Get(1)));
  EXPECT_FLOAT_EQ(recent.total_mb(), 5.5f);
  EXPECT_FLOAT_EQ(recent.purgeable_mb(), 2.0f);
  EXPECT_EQ(recent.Get(0)->bytes[kSelectedOffset], 0);  // run-time bytes cleared at load
  EXPECT_EQ(queue_->archive().count(), 1);
  EXPECT_EQ(queue_->trash().count(), 0);
  EXPECT_EQ(alarms_, std::vector<int>{kAlarmDatabaseSize});
  EXPECT_EQ(&queue_->current(), &recent);

  const std::vector<std::string> logged = LoggedSince(start);
  EXPECT_TRUE(Contains(logged, "SourceQ_Load: begin"));
  EXPECT_TRUE(Contains(logged, "Checking Source.db..."));
  EXPECT_TRUE(Contains(logged, "1 entries failed (2.0 MB purgeable)"));
  EXPECT_TRUE(Contains(logged, "SourceQ_Load: end (3 items)"));
}

TEST_F(SourceQueueTest, FinishedReceptionLandsAtTheBottomOfRecentAndShortOneIsDropped) {
  WriteDb("Source.db", {"1-1"});
  files_["1-1"] = {true, 1024 * 1024};
  queue_->Load();
  storage::JobHeader header;
  std::memset(&header, 0, sizeof(header));
  const uint8_t mode[52] = {'A'};

  auto status = std::make_shared<ReceptionStatus>();
  const int index = queue_->ReceptionBegins("9-1", header, mode, "", status);
  queue_->ReceptionBegins("9-2", header, mode, "", std::make_shared<ReceptionStatus>());
  // The record's live link is the key under which links() holds the reception's status.
  const uint64_t link = GetField<uint64_t>(*queue_->receiving().Get(index), kLiveLinkOffset);
  EXPECT_EQ(queue_->links().Find(link), status);
  EXPECT_EQ(queue_->links().size(), 2u);
  EXPECT_EQ(changed_, 2);

  // The time at the end of a reception becomes the finished record's time.
  now_ = 5000;
  queue_->ReceptionEnds("9-1", 12.5f, /*complete=*/true);
  // An incomplete reception is dropped: it reaches neither recent nor receiving.
  queue_->ReceptionEnds("9-2", 3.0f, /*complete=*/false);
  EXPECT_EQ(changed_, 4);
  EXPECT_EQ(queue_->receiving().count(), 0);
  EXPECT_EQ(queue_->links().size(), 0u);
  QueueDatabase& recent = queue_->recent();
  ASSERT_EQ(Keys(recent), (std::vector<std::string>{"1-1", "9-1"}));
  EXPECT_FLOAT_EQ(RecordSizeMb(*recent.Get(1)), 12.5f);
  EXPECT_EQ(RecordTime(*recent.Get(1)), 5000);
  EXPECT_EQ(GetField<uint64_t>(*recent.Get(1), kLiveLinkOffset), 0u);
  // 1 MB from 1-1 plus 12.5 MB from 9-1.
  EXPECT_FLOAT_EQ(recent.total_mb(), 13.5f);
  // Recent was saved at once, on both disks.
  EXPECT_EQ(Slurp(dir_.File("D/Vellora/Source.db")).size(), 2 * kRecordSize);
  EXPECT_EQ(Slurp(dir_.File("E/Vellora/Source.db")).size(), 2 * kRecordSize);
}

TEST_F(SourceQueueTest, FinishingReceptionWaitsUntilTheViewIsQuietButNotForever) {
  busy_polls_ = 3;
  EXPECT_TRUE(queue_->WaitForQuietView());
  EXPECT_EQ(busy_polls_.load(), -1);  // asked three times busy, then once quiet

  // A view that stays busy (an entry left open) holds the reception only up to the limit.
  busy_polls_ = 1000;
  queue_->set_quiet_view_limit_ms(300);
  const uint64_t start = TheLog().write_count();
  EXPECT_FALSE(queue_->WaitForQuietView());
  // Four polls are used before the 300 ms limit gives up.
  EXPECT_EQ(busy_polls_.load(), 1000 - 4);
  const auto lines = testing::LoggedSince(start);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "SourceQ: the source view is still busy after 300 ms; the reception ends"),
            lines.end());
}

TEST_F(SourceQueueTest, ActionsMoveOrDeleteTheSelectedRecordsOfTheCurrentList) {
  struct Case {
    SourceList current;
    int code;
    int result;
    std::vector<std::string> current_after;
    SourceList target;
    std::vector<std::string> target_after;
    std::vector<std::string> deleted;
  };
  // Recent starts as a, b, c with a and c selected, and archive as z, selected. Archive and Trash
  // move a and c to the end of the target and return 2. Restore from Archive appends z to recent.
  // Restore inside Recent moves nothing and returns 0. Code 3 returns -1 and changes nothing.
  const Case cases[] = {
      {SourceList::kRecent, kActionArchive, 2, {"b"}, SourceList::kArchive, {"z", "a", "c"}, {}},
      {SourceList::kRecent, kActionTrash, 2, {"b"}, SourceList::kTrash, {"a", "c"}, {}},
      {SourceList::kArchive, kActionRestore, 1, {}, SourceList::kRecent, {"a", "b", "c", "z"}, {}},
      {SourceList::kRecent, kActionDelete, 2, {"b"}, SourceList::kRecent, {"b"}, {"a", "c"}},
      {SourceList::kRecent,
       kActionRestore,
       0,
       {"a", "b", "c"},
       SourceList::kRecent,
       {"a", "b", "c"},
       {}},
      {SourceList::kRecent, 3, -1, {"a", "b", "c"}, SourceList::kArchive, {"z"}, {}},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    const Case& c = cases[n];
    // Opening each list empty gives every case the same starting records.
    for (SourceList l : {SourceList::kRecent, SourceList::kArchive, SourceList::kTrash}) {
      queue_->list(l).Open("", false);
    }
    deleted_.clear();
    AddSelected(queue_->recent(), "a", true);
    AddSelected(queue_->recent(), "b", false);
    AddSelected(queue_->recent(), "c", true);
    AddSelected(queue_->archive(), "z", true);
    queue_->SetCurrent(c.current);
    // A distinct time per case shows that the moved record took the time of this case's move.
    now_ = 9000 + static_cast<int64_t>(n);

    EXPECT_EQ(queue_->Act(c.code), c.result);
    EXPECT_EQ(Keys(queue_->current()), c.current_after);
    QueueDatabase& target = queue_->list(c.target);
    EXPECT_EQ(Keys(target), c.target_after);
    EXPECT_EQ(deleted_, c.deleted);
    // A moved record is dated by the move.
    if (c.result > 0 && c.code != kActionDelete) {
      // The last record of the target is one of the moved records.
      EXPECT_EQ(RecordTime(*target.Get(target.count() - 1)), now_.load());
    }
  }
}

TEST_F(SourceQueueTest, EmptyTrashDeletesEveryImageAndSavesTheEmptyList) {
  // No database files exist, so every list loads empty before the trash is filled.
  queue_->Load();
  AddSelected(queue_->trash(), "t-1", false);
  AddSelected(queue_->trash(), "t-2", true);
  queue_->EmptyTrash();
  EXPECT_EQ(deleted_, (std::vector<std::string>{"t-1", "t-2"}));
  EXPECT_EQ(queue_->trash().count(), 0);
  EXPECT_EQ(queue_->trash().total_mb(), 0.0f);
  // The emptied trash is saved as a zero-length file on D.
  EXPECT_EQ(std::filesystem::file_size(dir_.File("D/Vellora/Source_Trash.db")), 0u);
}

}  // namespace
}  // namespace vellora::queues
