// Disks that fail under a job, shown through the fault-injecting file layer: what becomes of the
// job, the array, the alarms and the log, and what the next start finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "framework/log.h"
#include "platform/file.h"
#include "storage/array_fixture.h"
#include "storage/numbered_job.h"
#include "storage/stored_job.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace vellora::storage {
namespace {

using vellora::testing::Fault;
using vellora::testing::FileOp;
using vellora::testing::ScopedFaultFileSystem;
bool AnyLogged(const std::vector<std::string>& logged, const std::string& start,
               const std::string& part = "") {
  return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
    return line.rfind(start, 0) == 0 && line.find(part) != std::string::npos;
  });
}

// Where a fault strikes: a call on files under `disk`/Vellora/`folder`.
struct Where {
  FileOp op;
  char disk;
  const char* folder;
  int nth;
};

struct FailureCase {
  const char* what;
  const char* drives;
  std::vector<Where> faults;
  bool stored;
  int lost;  // the disk out of service afterwards; -1: none
  DiskArrayStatus status;
  std::vector<std::pair<int, int>> alarms;  // code and disk number
  const char* log_start;                    // a line logged that starts so
};

class DiskFailureTest : public ArrayFixture {
 protected:
  void Fresh(const char* drives) {
    std::filesystem::remove_all(root_.path());
    std::filesystem::create_directories(root_.path());
    MakeDrives(drives);
    Discover();
  }

  ScopedFaultFileSystem fs_;
};

// Writes (the second line's record of a disk: the job info came first), syncs and closes at
// the end, the move to the final folders, the index and the volume flush: with parity the job
// is kept without the disk, which leaves service with alarm 311; without parity, or with a
// second disk, the job fails with a line in the log. A restart rebuilds the set-aside disk.
TEST_F(DiskFailureTest, AFailingDiskLeavesTheJobStoredDegradedOrFailsItWithoutParity) {
  const std::vector<FailureCase> cases = {
      {"write on a data disk",
       "DEF",
       {{FileOp::kWrite, 'E', "receiving/", 3}},
       true,
       1,
       DiskArrayStatus::kDegradedData,
       {{kAlarmDiskFailure, 2}},
       "StoreLine: job "},
      {"write on the parity disk",
       "DEF",
       {{FileOp::kWrite, 'F', "receiving/", 3}},
       true,
       2,
       DiskArrayStatus::kDegradedParity,
       {{kAlarmDiskFailure, 3}},
       "StoreLine: job "},
      {"sync at the end, disk 0",
       "DEF",
       {{FileOp::kSync, 'D', "receiving/", 2}},
       true,
       0,
       DiskArrayStatus::kDegradedData,
       {{kAlarmDiskFailure, 1}},
       "Disk [D] failed: FinishJob: data file"},
      {"close at the end",
       "DEF",
       {{FileOp::kClose, 'E', "receiving/", 2}},
       true,
       1,
       DiskArrayStatus::kDegradedData,
       {{kAlarmDiskFailure, 2}},
       "Disk [E] failed: FinishJob: data file"},
      {"parity index",
       "DEF",
       {{FileOp::kRename, 'F', "data/", 1}},
       true,
       2,
       DiskArrayStatus::kDegradedParity,
       {{kAlarmDiskFailure, 3}},
       "Disk [F] failed: FinishJob: index file"},
      {"move to the final folders",
       "DEF",
       {{FileOp::kRename, 'E', "source/", 1}},
       true,
       1,
       DiskArrayStatus::kDegradedData,
       {{kAlarmDiskFailure, 2}},
       "Disk [E] failed: FinishJob: moving files"},
      {"volume flush",
       "DEF",
       {{FileOp::kSyncVolume, 'E', "", 1}},
       true,
       1,
       DiskArrayStatus::kDegradedData,
       {{kAlarmDiskFailure, 2}},
       "Disk [E] failed: FinishJob: flush"},
      {"move, striped array",
       "DE",
       {{FileOp::kRename, 'E', "source/", 1}},
       false,
       -1,
       DiskArrayStatus::kReady,
       {{kAlarmDiskFailure, 2}},
       "FinishJob: job "},
      {"write, striped array",
       "DE",
       {{FileOp::kWrite, 'D', "receiving/", 3}},
       false,
       -1,
       DiskArrayStatus::kReady,
       {{kAlarmDiskFailure, 1}},
       "StoreLine: write error on disk [D], line 2"},
      {"two disks",
       "DEF",
       {{FileOp::kWrite, 'D', "receiving/", 3}, {FileOp::kWrite, 'E', "receiving/", 3}},
       false,
       0,
       DiskArrayStatus::kFailure,
       {{kAlarmDiskFailure, 1}, {kAlarmDiskFailure, 2}, {kAlarmRaid4Failure, 0}},
       "Array failed: disk [E] lost as well"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(c.drives);
    fs_->Clear();
    for (const Where& w : c.faults) {
      fs_->Inject({w.op, VelloraPath(w.disk, w.folder), w.nth, false, EIO});
    }
    const uint64_t log_start = TheLog().write_count();
    StoredJob job;
    EXPECT_EQ(ReceiveNumbered(job, 1), c.stored) << job.message;
    const std::string name = job.name;
    const auto logged = vellora::testing::LoggedSince(log_start);
    EXPECT_TRUE(AnyLogged(logged, c.log_start)) << ::testing::PrintToString(logged);
    EXPECT_EQ(Alarms(), c.alarms);
    EXPECT_EQ(TheDiskArray().lost_disk(), c.lost);
    EXPECT_EQ(TheDiskArray().current_status(), c.status);
    if (!c.stored) {
      EXPECT_STREQ(job.message, "<Error writing data file!>");
      EXPECT_EQ(job.state, JobState::kFailed);
    } else {
      EXPECT_EQ(job.state, JobState::kComplete);
      EXPECT_TRUE(CheckJobFiles(name).complete);
      EXPECT_TRUE(ReadsBackAs(name, 1));
      // The disk is out of service: the next job leaves it out and is kept all the same.
      StoredJob next;
      ASSERT_TRUE(ReceiveNumbered(next, 2)) << next.message;
      EXPECT_TRUE(ReadsBackAs(next.name, 2));
      const char lost = c.drives[c.lost];
      EXPECT_FALSE(
          platform::FileExists(VelloraPath(lost, "data/" + std::string(next.name) + ".data")));
      EXPECT_TRUE(platform::FileExists(VelloraPath(lost, kFailedIdentityFile)));
    }

    // The next start: the disk that left service comes back as a replacement and is rebuilt.
    fs_->Clear();
    Discover();
    if (!c.stored) {
      EXPECT_FALSE(CheckJobFiles(name).complete);
      for (char letter : std::string(c.drives)) {
        for (const char* folder : {"data", "source", "receiving"}) {
          EXPECT_TRUE(platform::ListDirectory(VelloraPath(letter, folder)).empty())
              << letter << " " << folder;
        }
      }
      continue;
    }
    EXPECT_EQ(TheDiskArray().rebuild_target.load(), c.lost);
    EXPECT_TRUE(Alarms().empty()) << "a replaced disk raises no alarm";
    EXPECT_TRUE(CheckJobFiles(name).complete);
    EXPECT_TRUE(ReadsBackAs(name, 1));
    RebuildArray(std::stop_token());
    EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kReady);
    EXPECT_EQ(TheDiskArray().lost_disk(), -1);
    for (char letter : std::string(c.drives)) {
      EXPECT_TRUE(platform::FileExists(VelloraPath(letter, "data/" + name + ".data"))) << letter;
    }
    EXPECT_TRUE(ReadsBackAs(name, 1));
  }
}

// A full disk is no failure of the disk: the job fails, and no disk leaves service.
TEST_F(DiskFailureTest, AFullDiskFailsTheJobButKeepsTheDisk) {
  for (const char* drives : {"DE", "DEF"}) {
    SCOPED_TRACE(drives);
    Fresh(drives);
    fs_->Clear();
    fs_->Inject({FileOp::kWrite, VelloraPath('E', "receiving/"), 3, true, ENOSPC});
    const uint64_t log_start = TheLog().write_count();
    StoredJob job;
    EXPECT_FALSE(ReceiveNumbered(job, 1));
    EXPECT_STREQ(job.message, "<Error writing data file!>");
    EXPECT_TRUE(AnyLogged(vellora::testing::LoggedSince(log_start), "StoreLine: disk [E] full"));
    EXPECT_TRUE(Alarms().empty());
    EXPECT_EQ(TheDiskArray().lost_disk(), -1);
    EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kReady);
  }
}

// A data file that cannot be created counts as a failure of its disk like any other.
TEST_F(DiskFailureTest, ADataFileThatCannotBeCreatedTakesItsDiskOutOfService) {
  Fresh("DEF");
  fs_->Inject({FileOp::kCreate, VelloraPath('E', "receiving/"), 1, false, EROFS});
  StoredJob job;
  ASSERT_TRUE(ReceiveNumbered(job, 3)) << job.message;
  EXPECT_EQ(job.skipped_disk, 1);
  EXPECT_EQ(Alarms(), (std::vector<std::pair<int, int>>{{kAlarmDiskFailure, 2}}));
  EXPECT_EQ(TheDiskArray().lost_disk(), 1);
  EXPECT_TRUE(ReadsBackAs(job.name, 3));
}

}  // namespace
}  // namespace vellora::storage
