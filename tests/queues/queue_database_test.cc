/*
 * Tests QueueDatabase, a list of fixed-size records held in memory and saved as one file per disk
 * of a two-disk array. Each copy has a generation file that lets the next open pick the newest
 * sound copy and rewrite the other. The fixture points the drives root at a temporary directory
 * and replaces the environment's disk, alarm, flush and clock callbacks with lambdas over its own
 * fields. A test can then change disks_ or now_ between calls and read back alarms_ and flushed_.
 * Faults come from a scoped fault file system, and logged lines from the log capture.
 */
#include "queues/queue_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "queues/job_entry.h"
#include "support/fault_file_system.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vellora::queues {
namespace {

using vellora::testing::Slurp;
using vellora::testing::Spit;
using vellora::testing::TempDir;

// Starts from a value-initialised record, so every byte not set here is zero; the selected flag
// written here is cleared again by AppendCopy, hence AppendSelected.
QueueRecord MakeRecord(const std::string& key, float size_mb, bool selected = false) {
  QueueRecord record{};
  SetRecordKey(record, key);
  SetField<float>(record, kSizeMbOffset, size_mb);
  record.bytes[kSelectedOffset] = selected ? 1 : 0;
  // For an empty key the byte stays zero; otherwise it differs between records, and the fault test
  // flips this byte in the second saved record to spoil a copy.
  record.bytes[100] = static_cast<uint8_t>(key.empty() ? 0 : key[0]);  // thumbnail byte
  return record;
}

// Appends a record and marks it selected (appending clears the run-time bytes, the flag among
// them).
void AppendSelected(QueueDatabase& list, const std::string& key, float size_mb, bool selected) {
  const int index = list.AppendCopy(MakeRecord(key, size_mb), false);
  // Writes through the pointer Get returns, so the stored record itself changes; nothing is saved
  // here.
  list.Get(index)->bytes[kSelectedOffset] = selected ? 1 : 0;
}

// Lists keys in the order Get indexes them, which the reordering test shows is the view order,
// newest first after SetOrder(1).
std::vector<std::string> Keys(QueueDatabase& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.count(); ++i) keys.emplace_back(RecordKey(*list.Get(i)));
  return keys;
}

// Adds the sizes afresh from the records, to compare against the running total_mb the list keeps.
float SumOfSizes(QueueDatabase& list) {
  float sum = 0;
  for (int i = 0; i < list.count(); ++i) sum += RecordSizeMb(*list.Get(i));
  return sum;
}

// An array of disks D and E under a temporary drives root, with recorded alarms and flushes.
class QueueDatabaseTest : public ::testing::Test {
 protected:
  // Each lambda captures this, so a value changed later in a test, such as disks_ or now_, is seen
  // at the next call; flush_volume records the letter and always reports success.
  void SetUp() override {
    SetDrivesRoot(dir_.path());
    // Both Vellora directories must exist: once D's is removed, a save to D fails.
    std::filesystem::create_directories(dir_.File("D/Vellora"));
    std::filesystem::create_directories(dir_.File("E/Vellora"));
    env_.disks = [this] { return disks_; };
    env_.raise_alarm = [this](int code) { alarms_.push_back(code); };
    env_.flush_volume = [this](char letter) {
      flushed_.push_back(letter);
      return true;
    };
    env_.now = [this] { return now_; };
  }
  // SetDrivesRoot sets a value that outlives the fixture, so it is undone here.
  void TearDown() override { SetDrivesRoot(""); }

  // Path of a database on one disk; with an empty name it is the Vellora directory itself.
  std::string DbFile(char letter, const std::string& name) {
    return dir_.File(std::string(1, letter) + "/Vellora/" + name);
  }

  TempDir dir_;
  // D and E both present with the flag true, so saves write both disks; tests set first to 0 to
  // lose D, or the flag to false to keep one copy.
  QueueDisks disks_{'D', 'E', true};
  QueueEnvironment env_;
  std::vector<int> alarms_;
  std::vector<char> flushed_;
  // Returned by env_.now; moved copies are dated with it.
  int64_t now_ = 1000;
};

TEST_F(QueueDatabaseTest, SaveWritesRecordsToEachDiskOfTheArrayAndFlushesThem) {
  struct Case {
    QueueDisks disks;
    bool on_d;
    bool on_e;
    std::vector<char> flushed;
  };
  // Each row gives the disks, whether a copy is expected on D and on E, and the letters flushed in
  // order; with first lost, E still gets a copy only because the flag is true.
  const Case cases[] = {
      {{'D', 'E', true}, true, true, {'D', 'E'}},  // parity array: two copies
      {{'D', 'E', false}, true, false, {'D'}},     // striping only: one copy
      {{0, 'E', true}, false, true, {'E'}},        // first disk lost: the mirror still written
  };
  for (const Case& c : cases) {
    // Both copies are removed first, so the existence checks reflect this save alone.
    std::filesystem::remove(DbFile('D', "Source.db"));
    std::filesystem::remove(DbFile('E', "Source.db"));
    disks_ = c.disks;
    flushed_.clear();
    QueueDatabase list(&env_);
    list.Open("Source.db", false);
    list.AppendCopy(MakeRecord("1-1", 1.5f), false);
    list.AppendCopy(MakeRecord("2-2", 2.0f), false);
    ASSERT_TRUE(list.Save().ok());

    // The first record as the list holds it after AppendCopy, so the file must store exactly these
    // bytes.
    const std::string expected(reinterpret_cast<const char*>(list.Get(0)), kRecordSize);
    EXPECT_EQ(std::filesystem::exists(DbFile('D', "Source.db")), c.on_d);
    EXPECT_EQ(std::filesystem::exists(DbFile('E', "Source.db")), c.on_e);
    // Reads whichever disk got a copy: D if it did, else E.
    const std::string written = Slurp(DbFile(c.on_d ? 'D' : 'E', "Source.db"));
    ASSERT_EQ(written.size(), 2 * kRecordSize);
    EXPECT_EQ(written.substr(0, kRecordSize), expected);
    // The second record starts with its key, zero-padded to the full key field.
    EXPECT_EQ(written.substr(kRecordSize, kKeySize),
              std::string("2-2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24));
    EXPECT_EQ(flushed_, c.flushed);
  }
}

TEST_F(QueueDatabaseTest, OpenReadsWhatWasSavedFromTheFirstDiskOrTheMirror) {
  {
    // The true passed to the second append saves the list, so both disks hold both records before
    // this block ends.
    QueueDatabase list(&env_);
    list.Open("Source_Archive.db", false);
    list.AppendCopy(MakeRecord("1-1", 1.25f), false);
    list.AppendCopy(MakeRecord("2-2", 2.5f), true);
  }
  // The copy on E is the one left when D is gone: make them differ to see which is read.
  QueueDatabase from_d(&env_);
  from_d.Open("Source_Archive.db", false);
  EXPECT_EQ(Keys(from_d), (std::vector<std::string>{"1-1", "2-2"}));
  // 1.25 + 2.5: the total is rebuilt from the sizes read.
  EXPECT_FLOAT_EQ(from_d.total_mb(), 3.75f);

  // E's copy is cut down to its first record.
  Spit(DbFile('E', "Source_Archive.db"),
       Slurp(DbFile('E', "Source_Archive.db")).substr(0, kRecordSize));
  // With D lost only E can be read, so a single key shows which copy was used.
  disks_.first = 0;
  QueueDatabase from_e(&env_);
  from_e.Open("Source_Archive.db", false);
  EXPECT_EQ(Keys(from_e), (std::vector<std::string>{"1-1"}));
  // A shorter file that still holds whole records raises no size alarm.
  EXPECT_TRUE(alarms_.empty());
}

TEST_F(QueueDatabaseTest, FileSizesThatAreNotWholeRecordsRaiseAlarm200AndStartEmpty) {
  struct Case {
    const char* what;
    std::optional<size_t> size;  // nullopt: no file
    int records;
    bool alarm;
  };
  // Only sizes that are whole multiples of kRecordSize load; a missing or empty file gives an
  // empty list without an alarm.
  const Case cases[] = {
      {"missing", std::nullopt, 0, false},
      {"empty", 0, 0, false},
      {"one record", kRecordSize, 1, false},
      {"one byte more", kRecordSize + 1, 0, true},
      {"one byte less", 2 * kRecordSize - 1, 0, true},
      {"three records", 3 * kRecordSize, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alarms_.clear();
    const std::string path = DbFile('D', "Source.db");
    // Only the first disk holds the file: the mirror on E would otherwise stand in for it.
    for (char disk : {'D', 'E'}) {
      // Leftover .bad and .gen files from the previous case go too, so each case starts from this
      // file alone.
      for (const char* suffix : {"", ".bad", ".gen"}) {
        std::filesystem::remove(DbFile(disk, std::string("Source.db") + suffix));
      }
    }
    std::string bytes;
    if (c.size) {
      // Every byte is set to 0x01, so the content can be told apart from an empty or zeroed file.
      bytes.assign(*c.size, '\x01');
      Spit(path, bytes);
    }
    QueueDatabase list(&env_);
    list.Open("Source.db", false);
    EXPECT_EQ(list.count(), c.records);
    EXPECT_EQ(alarms_, c.alarm ? std::vector<int>{kAlarmDatabaseSize} : std::vector<int>{});
    if (c.alarm) {
      // The faulty file is left alone, and a copy is kept before any save replaces it.
      EXPECT_EQ(Slurp(path), bytes);
      // Open itself made the .bad copy.
      EXPECT_EQ(Slurp(path + ".bad"), bytes);
      // Saving the empty list writes a zero-length file over the faulty one, while .bad keeps the
      // original bytes.
      list.Save();
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
      EXPECT_EQ(Slurp(path + ".bad"), bytes);
    }
  }
}

TEST_F(QueueDatabaseTest, OpenWithClearZeroesReservedAndRunTimeBytesOnly) {
  // The selected flag set here is overwritten by the fill below, which is why 0xAB is expected
  // when not clearing.
  QueueRecord record = MakeRecord("7-7", 4.0f, /*selected=*/true);
  // Fills every byte from kInvalidOffset to the end; key and size lie before it and stay intact,
  // as total_mb shows.
  for (size_t i = kInvalidOffset; i < kRecordSize; ++i) record.bytes[i] = 0xAB;
  Spit(DbFile('D', "Out_Active.db"), std::string(reinterpret_cast<char*>(&record), kRecordSize));

  for (bool clear : {false, true}) {
    QueueDatabase list(&env_);
    list.Open("Out_Active.db", clear);
    ASSERT_EQ(list.count(), 1);
    const QueueRecord& read = *list.Get(0);
    EXPECT_EQ(read.bytes[kInvalidOffset], 0xAB);  // the invalid flag survives a load
    // With clear, bytes from kLoadClearBegin up to but not including kLoadClearEnd are zeroed, and
    // the selected flag lies in that span.
    EXPECT_EQ(read.bytes[kLoadClearBegin], clear ? 0 : 0xAB);
    EXPECT_EQ(read.bytes[kSelectedOffset], clear ? 0 : 0xAB);
    EXPECT_EQ(read.bytes[kLoadClearEnd], 0xAB);  // the last reserved bytes stay as stored
    EXPECT_FLOAT_EQ(list.total_mb(), 4.0f);
  }
}

TEST_F(QueueDatabaseTest, SaveReportsADiskThatCannotBeWrittenAndStillWritesTheOther) {
  // Without D's directory the write to D fails.
  std::filesystem::remove_all(dir_.File("D/Vellora"));
  QueueDatabase list(&env_);
  list.Open("Source_Trash.db", false);
  list.AppendCopy(MakeRecord("1-1", 1.0f), false);
  // Save reports the failure yet writes E's copy, and both volumes are still flushed, D first.
  EXPECT_FALSE(list.Save().ok());
  EXPECT_EQ(Slurp(DbFile('E', "Source_Trash.db")).size(), kRecordSize);
  EXPECT_EQ(flushed_, (std::vector<char>{'D', 'E'}));
}

TEST_F(QueueDatabaseTest, SaveWithoutAnyDiskFails) {
  // With the flag false E holds no copy, so losing D leaves nowhere to write.
  disks_ = {0, 'E', false};  // a striped array that lost its first disk
  QueueDatabase list(&env_);
  list.Open("Source.db", false);
  list.AppendCopy(MakeRecord("1-1", 1.0f), false);
  EXPECT_FALSE(list.Save().ok());
  EXPECT_FALSE(std::filesystem::exists(DbFile('E', "Source.db")));
}

TEST_F(QueueDatabaseTest, ListWithoutFileIsNeverWritten) {
  QueueDatabase receiving(&env_);
  // A list opened without a name has no file: the save the append asks for succeeds and touches no
  // disk.
  receiving.Open("", false);
  receiving.AppendCopy(MakeRecord("1-1", 1.0f), true);
  EXPECT_TRUE(receiving.Save().ok());
  EXPECT_TRUE(flushed_.empty());
  // D's Vellora directory stays empty: not even a .gen file is made.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("D/Vellora")));
}

TEST_F(QueueDatabaseTest, CopiesAreDatedNowAndLoseTheirRunTimeBytes) {
  QueueRecord record = MakeRecord("1-1", 1.0f, true);
  // Time and run-time bytes are set so the move can be seen to overwrite them.
  SetField<int32_t>(record, kTimeOffset, 5);
  record.bytes[kSwipeOffset] = 9;
  record.bytes[kLiveLinkOffset] = 9;
  record.bytes[kRunTimeEnd] = 7;  // reserved bytes after the run-time fields are kept
  QueueDatabase recent(&env_), archive(&env_);
  recent.Open("Source.db", false);
  archive.Open("Source_Archive.db", false);

  recent.InsertCopy(record, 0, false);
  // InsertCopy dated the record 1000; the move must date it again with 2000.
  now_ = 2000;
  // MoveOne returns 0 on success and, with true, saves both lists.
  EXPECT_EQ(recent.MoveOne(0, archive, true), 0);
  ASSERT_EQ(archive.count(), 1);
  const QueueRecord& moved = *archive.Get(0);
  EXPECT_EQ(RecordTime(moved), 2000);
  for (size_t i = kRunTimeBegin; i < kRunTimeEnd; ++i) EXPECT_EQ(moved.bytes[i], 0) << i;
  EXPECT_EQ(moved.bytes[kRunTimeEnd], 7);
  EXPECT_EQ(recent.count(), 0);
  // Both lists reached their files.
  EXPECT_EQ(std::filesystem::file_size(DbFile('D', "Source.db")), 0u);
  EXPECT_EQ(std::filesystem::file_size(DbFile('D', "Source_Archive.db")), kRecordSize);
}

TEST_F(QueueDatabaseTest, OutOfRangeIndicesChangeNothing) {
  QueueDatabase list(&env_), other(&env_);
  list.Open("", false);
  other.Open("", false);
  for (const char* key : {"a", "b"}) list.AppendCopy(MakeRecord(key, 1.0f), false);
  // 2 equals count(), the first index past the end; -1 and 1000 lie on either side of the valid
  // range.
  for (int bad : {-1, 2, 1000}) {
    EXPECT_EQ(list.Swap(0, bad), -1);
    EXPECT_EQ(list.Swap(bad, 0), -1);
    EXPECT_EQ(list.MoveToPosition(bad, 0), -1);
    EXPECT_EQ(list.MoveToPosition(0, bad), -1);
    EXPECT_EQ(list.RemoveAt(bad, false), -1);
    EXPECT_EQ(list.MoveOne(bad, other, false), -1);
    EXPECT_EQ(list.Get(bad), nullptr);
  }
  // A move from a list into itself is refused too.
  EXPECT_EQ(list.MoveOne(0, list, false), -1);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(other.count(), 0);
}

TEST_F(QueueDatabaseTest, ReorderingFollowsTheViewOrder) {
  struct Case {
    int order;
    std::function<int(QueueDatabase&)> op;
    std::vector<std::string> view;  // after the operation
  };
  // Each operation returns 0 and takes indices in view order; with order 0 the view is a b c d.
  const Case cases[] = {
      {0, [](QueueDatabase& l) { return l.MoveToPosition(0, 2); }, {"b", "c", "a", "d"}},
      {0, [](QueueDatabase& l) { return l.MoveToPosition(3, 0); }, {"d", "a", "b", "c"}},
      {0, [](QueueDatabase& l) { return l.Swap(0, 3); }, {"d", "b", "c", "a"}},
      {0, [](QueueDatabase& l) { return l.RemoveAt(1, false); }, {"a", "c", "d"}},
      // Newest first: the view shows d c b a.
      {1, [](QueueDatabase& l) { return l.MoveToPosition(0, 2); }, {"c", "b", "d", "a"}},
      {1, [](QueueDatabase& l) { return l.MoveToPosition(3, 0); }, {"a", "d", "c", "b"}},
      {1, [](QueueDatabase& l) { return l.Swap(0, 1); }, {"c", "d", "b", "a"}},
      {1, [](QueueDatabase& l) { return l.RemoveAt(0, false); }, {"c", "b", "a"}},
  };
  // Trace for order 1: the view is d c b a, MoveToPosition(0, 2) takes d to view position 2 for c
  // b d a, and Swap(0, 1) gives c d b a.
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    QueueDatabase list(&env_);
    list.Open("", false);
    for (const char* key : {"a", "b", "c", "d"}) list.AppendCopy(MakeRecord(key, 1.0f), false);
    list.SetOrder(cases[n].order);
    EXPECT_EQ(cases[n].op(list), 0);
    EXPECT_EQ(Keys(list), cases[n].view);
  }
}

TEST_F(QueueDatabaseTest, MoveSelectedTakesOnlyTheSelectedRecordsOfItsRange) {
  QueueDatabase recent(&env_), trash(&env_);
  recent.Open("Source.db", false);
  trash.Open("Source_Trash.db", false);
  trash.AppendCopy(MakeRecord("old", 0.5f), false);
  // Selected are a, c and d; the sizes are powers of two, so each total names the records behind
  // it.
  const bool selected[] = {true, false, true, true, false};
  const float sizes[] = {1, 2, 4, 8, 16};
  const char* keys[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) AppendSelected(recent, keys[i], sizes[i], selected[i]);

  // "a" is selected but outside the range: it must neither move nor vanish.
  EXPECT_EQ(recent.MoveSelected(3, 1, trash, true), 2);
  // Only c and d, at indices 2 and 3, are selected and inside the range, so 2 is returned; they go
  // to the end of trash in their order.
  EXPECT_EQ(Keys(recent), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(Keys(trash), (std::vector<std::string>{"old", "c", "d"}));
  // 19 = 1 + 2 + 16 left behind; 12.5 = 0.5 + 4 + 8 in trash.
  EXPECT_FLOAT_EQ(recent.total_mb(), 19.0f);
  EXPECT_FLOAT_EQ(trash.total_mb(), 12.5f);
  // A moved record loses its selected flag.
  EXPECT_EQ(trash.Get(1)->bytes[kSelectedOffset], 0);

  QueueDatabase reread(&env_);
  // Reading the file back shows the move saved trash.
  reread.Open("Source_Trash.db", false);
  EXPECT_EQ(Keys(reread), (std::vector<std::string>{"old", "c", "d"}));
}

TEST_F(QueueDatabaseTest, TotalStaysTheSumOfSizesAfterEveryChange) {
  QueueDatabase list(&env_), other(&env_);
  list.Open("", false);
  other.Open("", false);
  for (int i = 0; i < 10; ++i) {
    // Sizes run from 0.1 to 1.0; indices 0, 3, 6 and 9 are selected.
    AppendSelected(list, std::to_string(i) + "-0", 0.1f * (i + 1), i % 3 == 0);
  }
  EXPECT_FLOAT_EQ(list.total_mb(), SumOfSizes(list));
  EXPECT_EQ(list.RemoveSelected(false), 4);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"1-0", "2-0", "4-0", "5-0", "7-0", "8-0"}));
  EXPECT_FLOAT_EQ(list.total_mb(), SumOfSizes(list));
  // Moves 4-0, now at index 2, to other.
  list.MoveOne(2, other, false);
  EXPECT_FLOAT_EQ(list.total_mb(), SumOfSizes(list));
  EXPECT_FLOAT_EQ(other.total_mb(), SumOfSizes(other));
  list.InsertCopy(MakeRecord("x", 3.0f), 0, false);
  // Changing a size in place must shift the total by the difference, 3 to 5 here.
  EXPECT_TRUE(list.SetSizeMb(0, 5.0f));
  EXPECT_FLOAT_EQ(list.total_mb(), SumOfSizes(list));
  list.Clear(false);
  // An exact comparison: Clear must leave no float remainder.
  EXPECT_EQ(list.total_mb(), 0.0f);
}

TEST_F(QueueDatabaseTest, MoveByKeyMovesEveryMatchAndSavesBothLists) {
  QueueDatabase receiving(&env_), recent(&env_);
  receiving.Open("", false);
  recent.Open("Source.db", false);
  // A list may hold the same key more than once.
  for (const char* key : {"5-1", "5-2", "5-1"}) receiving.AppendCopy(MakeRecord(key, 1.0f), false);
  // Both 5-1 records move; recent has a file and is saved with two records.
  EXPECT_EQ(receiving.MoveByKey("5-1", recent), 2);
  EXPECT_EQ(Keys(receiving), (std::vector<std::string>{"5-2"}));
  EXPECT_EQ(std::filesystem::file_size(DbFile('D', "Source.db")), 2 * kRecordSize);
  EXPECT_EQ(receiving.IndexOf("5-2"), 0);
  // IndexOf gives -1 for a key not in the list, and Find gives nullptr.
  EXPECT_EQ(receiving.IndexOf("5-1"), -1);
  EXPECT_EQ(recent.Find("5-2"), nullptr);
}

TEST_F(QueueDatabaseTest, SetStateWritesSelectedOfRangeAndClearsRunTimeOfRange) {
  QueueDatabase queued(&env_);
  queued.Open("", false);
  // Index 1 is not selected; sizes are zero.
  for (int i = 0; i < 4; ++i) AppendSelected(queued, std::to_string(i), 0, i != 1);
  // Every record gets a nonzero swipe, so the span that gets cleared can be seen.
  for (int i = 0; i < 4; ++i) queued.Get(i)->bytes[kSwipeOffset] = 5;
  const auto pause = static_cast<uint8_t>(JobState::kPause);
  // The range 0 to 2 holds selected records 0 and 2, which get the state; the run-time bytes of
  // all three are cleared, unselected index 1 too, while index 3 lies outside and keeps its swipe
  // of 5.
  EXPECT_EQ(queued.SetStateOfSelected(0, 2, pause, false), 2);
  const uint8_t states[] = {pause, 0, pause, 0};
  const int16_t swipes[] = {0, 0, 0, 5};
  for (int i = 0; i < 4; ++i) {
    const JobEntry entry = JobEntryFromRecord(*queued.Get(i));
    EXPECT_EQ(entry.state, states[i]) << i;
    EXPECT_EQ(entry.swipe_offset, swipes[i]) << i;
  }
}

TEST_F(QueueDatabaseTest, KeyWithoutTerminatorIsReadWithinItsField) {
  QueueRecord record{};
  // Fills the key field and ten bytes past it, with no terminator.
  std::memset(record.bytes, 'k', kKeySize + 10);
  // RecordKey reads at most kKeySize bytes.
  EXPECT_EQ(RecordKey(record).size(), kKeySize);
  SetRecordKey(record, std::string(40, 'z'));
  // A long key is cut to kKeySize - 1 characters, leaving room for a terminator.
  EXPECT_EQ(RecordKey(record), std::string(kKeySize - 1, 'z'));
  EXPECT_EQ(record.bytes[kKeySize], 'k');  // the thumbnail is not touched
}

// The generation file byte by byte, against bytes made by hand.
TEST_F(QueueDatabaseTest, GenerationFileMatchesHandMadeBytes) {
  DatabaseGeneration generation{0x0102030405060708ull, 2 * kRecordSize, 0xAABBCCDDu};
  // After the four-byte magic and a four-byte field, the struct's fields follow in order, lowest
  // byte first; the trailing CRC-32 covers the 28 bytes before it.
  std::string want = std::string("VQGN") + std::string("\x01\0\0\0", 4) +
                     std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                     std::string("\0\x40\x01\0\0\0\0\0", 8) + std::string("\xDD\xCC\xBB\xAA", 4);
  const uint32_t check = DatabaseCrc(want);
  // The check is appended lowest byte first, giving 32 bytes in all.
  for (int i = 0; i < 4; ++i) want.push_back(static_cast<char>(check >> (8 * i)));
  ASSERT_EQ(want.size(), kGenerationFileSize);
  EXPECT_EQ(EncodeGeneration(generation), want);
  const auto decoded = DecodeGeneration(want);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->generation, generation.generation);
  EXPECT_EQ(decoded->size, generation.size);
  EXPECT_EQ(decoded->crc, generation.crc);
  EXPECT_EQ(DatabaseCrc("123456789"), 0xCBF43926u);  // the standard CRC-32 check value
  // One flipped bit in any of these fields, the trailing check included, must make decoding fail,
  // and so must one byte too few or too many.
  for (size_t i : {0u, 4u, 8u, 20u, 24u, 31u}) {
    std::string damaged = want;
    damaged[i] ^= 0x10;
    EXPECT_FALSE(DecodeGeneration(damaged).has_value()) << "byte " << i;
  }
  EXPECT_FALSE(DecodeGeneration(want.substr(0, 31)).has_value());
  EXPECT_FALSE(DecodeGeneration(want + "x").has_value());
}

// A save that fails on one disk of a mirrored array, or a copy spoiled later: the next start
// reads the newest sound copy, never an older one, and makes both copies that one again.
TEST_F(QueueDatabaseTest, TheNewestSoundCopyIsReadAndBothDisksAreBroughtLevel) {
  struct Case {
    const char* what;
    std::vector<vellora::testing::Fault> faults;         // while "2-2" is saved
    std::function<void(const std::string& path)> spoil;  // D's copy, after it was saved
    bool save_fails;
    const char* save_log;  // logged by the save; empty: nothing
    const char* load_log;  // logged by the next start's load
  };
  using vellora::testing::FileOp;
  const std::string d = dir_.File("D/Vellora/Source.db");
  const std::string e = dir_.File("E/Vellora/Source.db");
  // Each case gives the faults in force while the second record is saved, an optional spoiling of
  // D's copy afterwards, and the log prefixes expected from the save and from the next open.
  const std::vector<Case> cases = {
      {"the save fails on D",
       {{FileOp::kRename, d, 1, false, EIO}},
       nullptr,
       true,
       "Saving Source.db on D: failed",
       "Source.db: copy on E used"},
      {"the save fails on E",
       {{FileOp::kWrite, e, 1, false, EIO}},
       nullptr,
       true,
       "Saving Source.db on E: failed",
       "Source.db: copy on D used"},
      {"the generation file fails on D",
       {{FileOp::kRename, d + ".gen", 1, false, EIO}},
       nullptr,
       true,
       "Saving Source.db on D: failed",
       "Source.db: copy on E used"},
      {"a byte of D's copy turns",
       {},
       [](const std::string& path) {
         std::string bytes = Slurp(path);
         // Flips byte 100 of the second record, which MakeRecord set from the key, so D's copy no
         // longer matches its generation file.
         bytes[kRecordSize + 100] ^= 1;
         Spit(path, bytes);
       },
       false,
       "",
       "Source.db on D: does not match"},
      {"D's copy is lost",
       {},
       [](const std::string& path) { std::filesystem::remove(path); },
       false,
       "",
       "Source.db: copy on E used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty disks, so no copy or .gen file from an earlier case can be read.
    for (char disk : {'D', 'E'}) std::filesystem::remove_all(dir_.File(std::string(1, disk)));
    for (char disk : {'D', 'E'}) std::filesystem::create_directories(DbFile(disk, ""));
    alarms_.clear();
    {
      QueueDatabase list(&env_);
      list.Open("Source.db", false);
      // The first record is saved on both disks before any fault is injected.
      list.AppendCopy(MakeRecord("1-1", 1.0f), true);
      // Faults apply only while fs lives; it is destroyed at the end of this block, before the
      // list declared ahead of it, so the next start runs without them.
      vellora::testing::ScopedFaultFileSystem fs;
      for (const auto& fault : c.faults) fs->Inject(fault);
      // The log count before the save, so only lines written since then are searched.
      const uint64_t log_start = TheLog().write_count();
      list.AppendCopy(MakeRecord("2-2", 2.0f), false);
      EXPECT_EQ(list.Save().ok(), !c.save_fails);
      const auto logged = vellora::testing::LoggedSince(log_start);
      if (c.save_fails) {
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
          // rfind at position 0 tests that the line starts with the expected text.
          return line.rfind(c.save_log, 0) == 0;
        })) << ::testing::PrintToString(logged);
        // A failed save raises kAlarmDatabaseSave once.
        EXPECT_EQ(alarms_, std::vector<int>{kAlarmDatabaseSave});
      } else {
        EXPECT_TRUE(alarms_.empty());
      }
    }
    // Spoiling happens after the save succeeded on both disks.
    if (c.spoil) c.spoil(d);

    // The next start.
    const uint64_t log_start = TheLog().write_count();
    QueueDatabase list(&env_);
    list.Open("Source.db", false);
    // The newest copy is read whichever disk held it, never an older one holding only 1-1.
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"1-1", "2-2"}));
    const auto logged = vellora::testing::LoggedSince(log_start);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
      return line.rfind(c.load_log, 0) == 0;
    })) << ::testing::PrintToString(logged);
    // Both copies are the newest again, with the same generation; a later start reads them
    // without a word.
    EXPECT_EQ(Slurp(DbFile('D', "Source.db")), Slurp(DbFile('E', "Source.db")));
    EXPECT_EQ(Slurp(DbFile('D', "Source.db")).size(), 2 * kRecordSize);
    // Each disk keeps its own generation file beside the database.
    const auto gen_d = DecodeGeneration(Slurp(DbFile('D', "Source.db.gen")));
    const auto gen_e = DecodeGeneration(Slurp(DbFile('E', "Source.db.gen")));
    ASSERT_TRUE(gen_d && gen_e);
    EXPECT_EQ(gen_d->generation, gen_e->generation);
    EXPECT_GE(gen_d->generation, 3u);
    const uint64_t quiet_start = TheLog().write_count();
    QueueDatabase again(&env_);
    again.Open("Source.db", false);
    EXPECT_EQ(Keys(again), (std::vector<std::string>{"1-1", "2-2"}));
    // The later open logs nothing at all.
    EXPECT_TRUE(vellora::testing::LoggedSince(quiet_start).empty());
  }
}

// A failed save raises the alarm once; after a save that worked, the next failure raises it
// again.
TEST_F(QueueDatabaseTest, AFailedSaveRaisesTheAlarmOnceUntilASaveWorks) {
  QueueDatabase list(&env_);
  list.Open("Out.db", false);
  vellora::testing::ScopedFaultFileSystem fs;
  // Creating E's file fails with EROFS, so both saves fail while the fault is injected.
  fs->Inject({vellora::testing::FileOp::kCreate, DbFile('E', "Out.db"), 1, true, EROFS});
  EXPECT_FALSE(list.Save().ok());
  EXPECT_FALSE(list.Save().ok());
  EXPECT_EQ(alarms_, std::vector<int>{kAlarmDatabaseSave});
  fs->Clear();
  // A save that works rearms the alarm.
  EXPECT_TRUE(list.Save().ok());
  // A different fault, a failed sync of D's file, must raise the alarm a second time.
  fs->Inject({vellora::testing::FileOp::kSync, DbFile('D', "Out.db"), 1, false, EIO});
  EXPECT_FALSE(list.Save().ok());
  EXPECT_EQ(alarms_, (std::vector<int>{kAlarmDatabaseSave, kAlarmDatabaseSave}));
}

// Moves in both directions at once must not deadlock, and no record may be lost or doubled.
TEST_F(QueueDatabaseTest, OppositeMovesFromTwoThreadsLoseNothing) {
  QueueDatabase left(&env_), right(&env_);
  left.Open("", false);
  right.Open("", false);
  // 100 records of 1 MB, spread over the two lists.
  for (int i = 0; i < 50; ++i) {
    left.AppendCopy(MakeRecord("l" + std::to_string(i), 1.0f), false);
    right.AppendCopy(MakeRecord("r" + std::to_string(i), 1.0f), false);
  }
  auto mover = [](QueueDatabase* from, QueueDatabase* to) {
    // Each thread moves its list's head 500 times; when that list is empty MoveOne returns -1 and
    // the loop goes on.
    for (int i = 0; i < 500; ++i) from->MoveOne(0, *to, false);
  };
  std::thread a(mover, &left, &right);
  std::thread b(mover, &right, &left);
  a.join();
  b.join();
  // QueueDatabase can be locked with std::lock_guard, and both lists are held while count and
  // total are read.
  std::lock_guard lock_left(left);
  std::lock_guard lock_right(right);
  // Whatever the interleaving, counts and totals still add up to the 100 records and 100 MB
  // started with.
  EXPECT_EQ(left.count() + right.count(), 100);
  EXPECT_FLOAT_EQ(left.total_mb() + right.total_mb(), 100.0f);
}

}  // namespace
}  // namespace vellora::queues
