/*
 * Tests how discovery builds, judges and repairs a disk array from drive folders under the
 * fixture's temporary root, with a second discovery after drives are removed, replaced or altered
 * to show how the array reacts. Discovery here never starts a rebuild, so a replaced disk stays
 * pending and the array keeps its degraded status. Further tests check identity-file parsing, the
 * space figures of a set of volumes, and the space of real drives sharing one file system.
 */
#include "storage/disk_array.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/volume.h"
#include "storage/array_fixture.h"

namespace vellora::storage {
namespace {

using DiskArrayTest = ArrayFixture;

TEST_F(DiskArrayTest, CreatesTheArrayOnFirstStart) {
  MakeDrives("DEFG");
  // H lacks the Vellora folder, so it is no disk of the array and the counts stay at four.
  std::filesystem::create_directories(root_.path() + "/H");  // a drive without the folder
  Discover();
  const DiskArray& array = TheDiskArray();
  EXPECT_EQ(array.current_status(), DiskArrayStatus::kReady);
  EXPECT_EQ(array.configured_count, 4);
  EXPECT_EQ(array.available_count, 4);
  EXPECT_EQ(array.data_disk_count, 3);
  // With four disks, three hold data and the last, G at index 3, holds parity.
  EXPECT_EQ(array.parity_index, 3);
  EXPECT_EQ(std::string(array.letters, 4), "DEFG");
  // F, the third letter, holds its position counted from one and the disk count: disk 3 of 4.
  EXPECT_EQ(platform::ReadWholeFile(VelloraPath('F', "RivEve")), "3 4");
  for (const char* folder : {"data", "source", "layout", "receiving"}) {
    EXPECT_TRUE(platform::IsDirectory(VelloraPath('G', folder))) << folder;
  }
  // Creating a new array raises no alarm.
  EXPECT_TRUE(alarms_.empty());
}

struct LossCase {
  const char* drives;
  const char* lost;  // letters removed after the array was made
  DiskArrayStatus status;
  int alarm;  // 0 = none
  int disk;   // the alarm's first sub-code: the number of the lost disk in "<Disk #$1 failure>"
};

// A lone or striped array fails on any loss (301, sub-code 0); with parity, one loss degrades it
// (311, with the lost disk numbered from one); two losses fail it (310).
TEST_F(DiskArrayTest, JudgesLostDisks) {
  const LossCase cases[] = {
      {"D", "D", DiskArrayStatus::kFailure, 301, 0},
      {"DE", "E", DiskArrayStatus::kFailure, 301, 0},
      {"DEF", "E", DiskArrayStatus::kDegradedData, 311, 2},
      {"DEF", "D", DiskArrayStatus::kDegradedData, 311, 1},
      {"DEF", "F", DiskArrayStatus::kDegradedParity, 311, 3},
      {"DEFG", "EF", DiskArrayStatus::kFailure, 310, 0},
      {"DEFG", "", DiskArrayStatus::kReady, 0, 0},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(std::string(c.drives) + " without " + c.lost);
    // Each case wipes every drive of the last one, so its first discovery creates a fresh array.
    std::filesystem::remove_all(root_.path() + "/");
    std::filesystem::create_directories(root_.path());
    MakeDrives(c.drives);
    Discover();
    for (const char* lost = c.lost; *lost; ++lost) RemoveDrive(*lost);
    // Discover clears the alarm list, so only alarms from judging the losses are counted.
    Discover();
    EXPECT_EQ(TheDiskArray().current_status(), c.status);
    if (c.alarm == 0) {
      EXPECT_TRUE(alarms_.empty());
    } else {
      ASSERT_EQ(alarms_.size(), 1u);
      EXPECT_EQ(alarms_[0].first, c.alarm);
      EXPECT_EQ(alarms_[0].second, c.disk);
    }
  }
}

TEST_F(DiskArrayTest, ReplacedDiskTakesTheMissingIndex) {
  MakeDrives("DEF");
  Discover();
  RemoveDrive('D');
  MakeDrives("G");
  // G has a Vellora folder but no identity, so it is new and fills the empty slot, index 0.
  Discover();
  const DiskArray& array = TheDiskArray();
  EXPECT_EQ(array.current_status(), DiskArrayStatus::kDegradedData);
  EXPECT_EQ(array.letters[0], 'G');
  EXPECT_EQ(array.missing_index, 0);
  EXPECT_EQ(array.rebuild_target.load(), 0);
  // Job info is read from E, the first disk that survived.
  EXPECT_EQ(InfoDiskIndex(), 1) << "the new disk holds no job info yet";
  EXPECT_TRUE(platform::IsDirectory(VelloraPath('G', "receiving")));
  EXPECT_TRUE(alarms_.empty()) << "a replaced disk raises no alarm";
  EXPECT_FALSE(platform::FileExists(VelloraPath('G', "RivEve")))
      << "the identity is written only when the rebuild ends";
}

// A folder holding only lost+found is taken for a freshly mounted disk in place of a lost one,
// whereas C holds other files and is left alone.
TEST_F(DiskArrayTest, AnEmptyFolderInPlaceOfTheLostDiskIsRebuilt) {
  MakeDrives("DEF");
  Discover();
  RemoveDrive('E');
  // A fresh file system mounted where the failed disk was: nothing but lost+found.
  std::filesystem::create_directories(root_.path() + "/E/lost+found");
  // A drive folder that holds something else is never taken.
  std::filesystem::create_directories(root_.path() + "/C/Updates");
  Discover();
  const DiskArray& array = TheDiskArray();
  EXPECT_EQ(array.letters[1], 'E');
  EXPECT_EQ(array.rebuild_target.load(), 1);
  EXPECT_TRUE(platform::IsDirectory(VelloraPath('E', "data")));
  EXPECT_TRUE(alarms_.empty()) << "a replaced disk raises no alarm";
  EXPECT_FALSE(platform::IsDirectory(VelloraPath('C')));
}

// An empty folder is taken only when a slot is missing; with all three disks present, G gets no
// Vellora folder.
TEST_F(DiskArrayTest, AnEmptyFolderIsNotTakenWhileTheArrayIsWhole) {
  MakeDrives("DEF");
  Discover();
  std::filesystem::create_directories(root_.path() + "/G");
  Discover();
  EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kReady);
  EXPECT_FALSE(platform::IsDirectory(VelloraPath('G')));
}

TEST_F(DiskArrayTest, InvalidIdentityIsDeletedAndTheDiskIsNewNextTime) {
  MakeDrives("DEF");
  Discover();
  // Index 0 is invalid because positions count from one.
  ASSERT_TRUE(platform::WriteFileAtomic(VelloraPath('E', "RivEve"), "0 3").ok());
  // The bad identity is deleted, so E counts as missing on this pass and as new (new_count 1) on
  // the next, where it takes index 1 again.
  Discover();
  EXPECT_FALSE(platform::FileExists(VelloraPath('E', "RivEve")));
  EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kDegradedData);
  EXPECT_EQ(TheDiskArray().new_count, 0);
  Discover();
  EXPECT_EQ(TheDiskArray().new_count, 1);
  EXPECT_EQ(TheDiskArray().letters[1], 'E');
}

TEST_F(DiskArrayTest, EmptiesTheReceivingFolders) {
  MakeDrives("DE");
  Discover();
  // A file left half-received is removed when the array is discovered.
  ASSERT_TRUE(platform::WriteFileAtomic(VelloraPath('E', "receiving/1-2.data"), "x").ok());
  Discover();
  EXPECT_FALSE(platform::FileExists(VelloraPath('E', "receiving/1-2.data")));
}

TEST(IdentityTest, ParsesOnlySoundFiles) {
  // The cases require positions from 1 to the count and counts from 1 to 5; a trailing newline is
  // accepted but any trailing text or sign is not.
  const std::pair<const char*, bool> cases[] = {
      {"1 3", true},  {"3 3", true},    {"2 5", true},   {"0 3", false},  {"4 3", false},
      {"1 0", false}, {"1 6", false},   {"9 5", false},  {"1", false},    {"", false},
      {"a b", false}, {"1 3 x", false}, {"-1 3", false}, {"1 3\n", true},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(ParseIdentity(text).has_value(), valid) << '"' << text << '"';
  }
  auto identity = ParseIdentity("2 4");
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->index, 2);
  EXPECT_EQ(identity->count, 4);
}

TEST(ArraySpace, DataDisksTimesTheSmallestLessWhatTheyHoldAndASharedVolumeOnce) {
  constexpr uint64_t kGb = 1ull << 30;
  const auto disk = [](uint64_t total, uint64_t free, uint64_t volume, bool parity = false) {
    return DiskVolume{{total * kGb, free * kGb, volume}, parity};
  };
  // Striped disks: 100/90 and 100/80 give 2 × 100 = 200 total and 200 − (10 + 20) = 170 free. With
  // parity, three disks each using 30 of 100 give 2 × 100 = 200 total and 200 − 60 = 140 free. A
  // disk of size 0 is left out. Three folders on volume 7 show 250/70 once; two on 7 plus parity
  // on volume 8 give 250 + 100 = 350 and 70 + 60 = 130.
  const struct {
    const char* what;
    std::vector<DiskVolume> disks;
    double total_gb, free_gb;
  } cases[] = {
      {"one disk", {disk(100, 60, 1)}, 100, 60},
      {"two striped disks", {disk(100, 90, 1), disk(100, 80, 2)}, 200, 170},
      // The parity disk adds no room and its fill is not counted twice.
      {"three disks with parity", {disk(100, 70, 1), disk(100, 70, 2), disk(100, 70, 3, true)},
       200, 140},
      // Striping fills disks evenly: the smallest disk bounds every disk.
      {"smallest disk bounds", {disk(500, 500, 1), disk(100, 100, 2), disk(300, 300, 3, true)},
       200, 200},
      {"parity disk smallest", {disk(300, 300, 1), disk(300, 300, 2), disk(50, 50, 3, true)}, 100,
       100},
      // Other files on a large disk never make the figure negative.
      {"fuller than capacity", {disk(500, 10, 1), disk(100, 100, 2)}, 200, 0},
      {"free above size", {disk(100, 200, 1)}, 100, 100},
      {"no disks", {}, 0, 0},
      {"unreadable volume", {disk(0, 0, 1), disk(100, 40, 2)}, 100, 40},
      {"three folders of one file system",
       {disk(250, 70, 7), disk(250, 70, 7), disk(250, 70, 7, true)}, 250, 70},
      {"two share, one of its own", {disk(250, 70, 7), disk(250, 70, 7), disk(100, 60, 8, true)},
       350, 130},
  };
  for (const auto& c : cases) {
    const ArraySpace space = ArraySpaceOf(c.disks);
    EXPECT_DOUBLE_EQ(space.total_bytes / kGb, c.total_gb) << c.what;
    EXPECT_DOUBLE_EQ(space.free_bytes / kGb, c.free_gb) << c.what;
  }
}

// All drive folders sit in the temporary root's single file system, so the array's total matches
// that volume's total to within 0.1%.
TEST_F(DiskArrayTest, DrivesInOneFileSystemShowItsSpaceOnce) {
  MakeDrives("DEF");
  Discover();
  ComputeArraySpace();
  auto volume = platform::QueryVolumeSpace(root_.path());
  ASSERT_TRUE(volume.has_value());
  // Bytes to megabytes, the unit of total_mb.
  const double total = static_cast<double>(volume->total_bytes) / 1024 / 1024;
  EXPECT_NEAR(TheDiskArray().total_mb.load(), total, total * 1e-3);
  EXPECT_GT(TheDiskArray().free_mb.load(), 0.0f);
  EXPECT_LE(TheDiskArray().free_mb.load(), TheDiskArray().total_mb.load());
}

}  // namespace
}  // namespace vellora::storage
