/*
 * Runs Maintenance operations that rebuild or purge the source-image and job databases. They run
 * against real jobs stored on a three-drive array built by ArrayFixture, with a SourceQueue and a
 * JobQueue loaded over it. SetUp connects the queues to the array through hooks: source checks and
 * deletions go to the stored job files, and layout availability comes from layouts_, which each
 * test sets. Each test stores jobs or writes layout files and adds records to the lists. It then
 * runs one operation through Start and Wait, and checks the lists, the files left on disk, the
 * array status and the commands posted.
 */
#include "queues/maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "queues/source_image.h"
#include "storage/array_fixture.h"
#include "storage/stored_job.h"

namespace vellora::queues {
namespace {

using Keys = std::vector<std::string>;

Keys KeysOf(QueueDatabase& list) {
  // The list is held locked while its keys are read in view order.
  std::lock_guard lock(list);
  Keys keys;
  for (int i = 0; i < list.count(); ++i) keys.emplace_back(RecordKey(*list.Get(i)));
  return keys;
}

// Real jobs on a three-disk array; layouts are files whose availability the test decides.
class MaintenanceTest : public storage::ArrayFixture {
 protected:
  void SetUp() override {
    ArrayFixture::SetUp();
    MakeDrives("DEF");
    Discover();
    // The array is read on each call, so after a drive is removed and Discover runs again, the
    // queues see the new letters and parity.
    env_.disks = [] {
      const storage::DiskArray& array = storage::TheDiskArray();
      return QueueDisks{array.letters[0], array.letters[1], array.has_parity()};
    };
    SourceQueueHooks source_hooks;
    source_hooks.check_files = [](const std::string& key) {
      auto check = storage::CheckJobFiles(key);
      return SourceQueueHooks::FilesCheck{check.complete, check.bytes};
    };
    source_hooks.delete_files = [](const std::string& key) { storage::DeleteJobFiles(key); };
    sources_ = std::make_unique<SourceQueue>(&env_, std::move(source_hooks));
    JobQueueHooks job_hooks;
    // layouts_[key] inserts false for a key no test wrote, so a job record with no layout file
    // counts as unavailable.
    job_hooks.layout_available = [this](const std::string& key) { return layouts_[key]; };
    jobs_ = std::make_unique<JobQueue>(&env_, std::move(job_hooks));
    sources_->Load();
    jobs_->Load();
    MaintenanceHooks hooks;
    // Only available layouts can be read, so a rebuild or purge treats an unavailable layout as
    // lost.
    hooks.read_layout = [this](const std::string& key) -> std::optional<LayoutSummary> {
      if (!layouts_[key]) return std::nullopt;
      LayoutSummary layout;
      layout.key = key;
      layout.name = "layout " + key;
      return layout;
    };
    hooks.post_command = [this](int command) { posted_.push_back(command); };
    maintenance_ = std::make_unique<Maintenance>(*sources_, *jobs_, std::move(hooks));
  }

  void TearDown() override {
    // Maintenance is destroyed before the fixture tears down the array it works on.
    maintenance_.reset();
    ArrayFixture::TearDown();
  }

  void Run(MaintenanceOp op) {
    // Start must accept the operation; Wait blocks until it ends, so every check after Run sees
    // the finished result.
    ASSERT_TRUE(maintenance_->Start(op));
    maintenance_->Wait();
  }

  // A record for `key` in `list`, as reception or the editor would have made it.
  void AddSource(QueueDatabase& list, const std::string& key) {
    SourceImage image{};
    // The key is copied into the fixed-size field, cut off if it is longer than the field allows.
    std::snprintf(image.key, sizeof image.key, "%s", key.c_str());
    list.AppendCopy(ToRecord(image), true);
  }
  void AddJob(QueueDatabase& list, const std::string& key, JobState state) {
    LayoutSummary layout;
    layout.key = key;
    list.AppendCopy(JobEntryToRecord(NewJobEntry(layout, state)), true);
  }
  void WriteLayoutFile(const std::string& key, bool available) {
    layouts_[key] = available;
    // The layout file is written on drives D and E only; LayoutFileExists looks on D.
    for (char letter : std::string("DE")) {
      ASSERT_TRUE(
          platform::WriteFileAtomic(storage::VelloraPath(letter, "layout/" + key + ".layout"), "L")
              .ok());
    }
  }
  bool LayoutFileExists(const std::string& key) {
    return platform::FileExists(storage::VelloraPath('D', "layout/" + key + ".layout"));
  }
  static bool AnyInvalid(QueueDatabase& list) {
    std::lock_guard lock(list);
    for (int i = 0; i < list.count(); ++i) {
      if (RecordInvalid(*list.Get(i))) return true;
    }
    return false;
  }

  QueueEnvironment env_;
  std::unique_ptr<SourceQueue> sources_;
  std::unique_ptr<JobQueue> jobs_;
  std::unique_ptr<Maintenance> maintenance_;
  std::map<std::string, bool> layouts_;
  std::vector<int> posted_;
};

TEST_F(MaintenanceTest, RebuildingTheSourceDatabaseKeepsEveryCompleteImageInNameOrder) {
  std::map<std::string, int32_t> widths;
  Keys complete;
  for (int32_t width : {64, 80, 32}) {
    complete.push_back(storage::ReceiveTestJob(width, 7));
    widths[complete.back()] = width;
  }
  // A job info file left in the receiving state: not complete, its files go.
  const std::string unfinished = storage::ReceiveTestJob(16, 2);
  const std::string info = storage::VelloraPath('D', "source/" + unfinished + ".image");
  std::string bytes = *platform::ReadWholeFile(info);
  bytes[storage::kJobInfoStateOffset] = static_cast<char>(storage::JobState::kReceiving);
  ASSERT_TRUE(platform::WriteFileAtomic(info, bytes).ok());
  AddSource(sources_->archive(), "old-1");
  AddSource(sources_->trash(), "old-2");

  // The rebuild replaces all three source lists from the stored jobs, so the archived and trashed
  // records of jobs that were never stored vanish.
  Run(MaintenanceOp::kRebuildSource);

  // The rebuilt recent list is in name order, whatever order the jobs were received in.
  std::sort(complete.begin(), complete.end());
  EXPECT_EQ(KeysOf(sources_->recent()), complete);
  EXPECT_TRUE(KeysOf(sources_->archive()).empty());
  EXPECT_TRUE(KeysOf(sources_->trash()).empty());
  EXPECT_FALSE(platform::FileExists(info));
  // The unfinished job loses its data file on E as well as its info file on D.
  EXPECT_FALSE(platform::FileExists(storage::VelloraPath('E', "data/" + unfinished + ".data")));
  double sum = 0;
  for (int i = 0; i < sources_->recent().count(); ++i) {
    const SourceImage image = FromRecord(*sources_->recent().Get(i));
    EXPECT_GT(image.size_mb, 0) << image.key;
    EXPECT_EQ(image.header.width, widths[image.key]) << "the header copy";
    sum += image.size_mb;
  }
  // The list total equals the sum of each image's size in megabytes.
  EXPECT_FLOAT_EQ(sources_->recent().total_mb(), static_cast<float>(sum));
  EXPECT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kReady);
  EXPECT_EQ(posted_, std::vector<int>{kCommandDatabasesChanged});
  // What a restart reads: the lists were saved.
  SourceQueue reloaded(&env_, {});
  reloaded.Load();
  EXPECT_EQ(KeysOf(reloaded.recent()), complete);
  EXPECT_TRUE(KeysOf(reloaded.archive()).empty());
}

TEST_F(MaintenanceTest, RebuildingTheJobDatabaseArchivesEveryValidLayoutAndLeavesActive) {
  WriteLayoutFile("1-1", true);
  WriteLayoutFile("1-2", false);
  WriteLayoutFile("1-3", true);
  AddJob(jobs_->queued(), "q", JobState::kPlay);
  AddJob(jobs_->printed(), "p", JobState::kCompleted);
  AddJob(jobs_->trash(), "t", JobState::kNone);
  AddJob(jobs_->active(), "a", JobState::kPlay);

  // Each available layout file becomes an archived entry in state none, and the unavailable one's
  // file is deleted. Queued, printed and trash are emptied even though their records have no
  // layout file, while active is kept as it was.
  Run(MaintenanceOp::kRebuildJobs);

  EXPECT_EQ(KeysOf(jobs_->archived()), (Keys{"1-1", "1-3"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(JobEntryFromRecord(*jobs_->archived().Get(i)).state,
              static_cast<uint8_t>(JobState::kNone));
  }
  EXPECT_TRUE(KeysOf(jobs_->queued()).empty());
  EXPECT_TRUE(KeysOf(jobs_->printed()).empty());
  EXPECT_TRUE(KeysOf(jobs_->trash()).empty());
  EXPECT_EQ(KeysOf(jobs_->active()), Keys{"a"});
  EXPECT_FALSE(LayoutFileExists("1-2"));
  EXPECT_TRUE(LayoutFileExists("1-1"));
}

TEST_F(MaintenanceTest, PurgesLeaveNoInvalidRecordAndDeleteTheFilesOfThoseRemoved) {
  const std::string whole = storage::ReceiveTestJob(64, 7);
  const std::string broken = storage::ReceiveTestJob(64, 7);
  AddSource(sources_->recent(), whole);
  AddSource(sources_->archive(), broken);
  AddSource(sources_->trash(), "never-stored");
  // The line index is on both of the first two disks; without either the image is lost.
  for (char disk : {'D', 'E'}) {
    ASSERT_TRUE(platform::RemoveFile(storage::VelloraPath(disk, "data/" + broken + ".index")));
  }
  WriteLayoutFile("2-1", true);
  WriteLayoutFile("2-2", false);
  AddJob(jobs_->queued(), "2-1", JobState::kPlay);
  AddJob(jobs_->printed(), "2-2", JobState::kCompleted);
  // The load check marks what it finds incomplete; the whole image was found so by an earlier
  // check while a file was briefly missing.
  sources_->CheckList(sources_->archive());
  jobs_->CheckList(jobs_->printed());
  sources_->recent().Get(0)->bytes[kInvalidOffset] = 1;
  ASSERT_TRUE(AnyInvalid(sources_->archive()));

  // Sources are purged before jobs; each run posts one kCommandDatabasesChanged. Records found
  // incomplete go, with their files, while the recent entry marked invalid earlier passes a fresh
  // check and stays, now unmarked.
  Run(MaintenanceOp::kPurgeSource);
  Run(MaintenanceOp::kPurgeJobs);

  EXPECT_EQ(KeysOf(sources_->recent()), Keys{whole});
  EXPECT_TRUE(KeysOf(sources_->archive()).empty());
  EXPECT_TRUE(KeysOf(sources_->trash()).empty());
  EXPECT_FALSE(platform::FileExists(storage::VelloraPath('E', "data/" + broken + ".data")));
  EXPECT_TRUE(storage::CheckJobFiles(whole).complete);
  EXPECT_EQ(KeysOf(jobs_->queued()), Keys{"2-1"});
  EXPECT_TRUE(KeysOf(jobs_->printed()).empty());
  // The printed job whose layout is unavailable is removed and its layout file is deleted.
  EXPECT_FALSE(LayoutFileExists("2-2"));
  for (QueueDatabase* list :
       {&sources_->recent(), &sources_->archive(), &sources_->trash(), &jobs_->queued(),
        &jobs_->printed(), &jobs_->archived(), &jobs_->trash()}) {
    EXPECT_FALSE(AnyInvalid(*list)) << list->file_name();
  }
  EXPECT_EQ(posted_, (std::vector<int>{kCommandDatabasesChanged, kCommandDatabasesChanged}));
}

TEST_F(MaintenanceTest, ADegradedArrayStaysDegradedAndKeepsItsImages) {
  const std::string name = storage::ReceiveTestJob(64, 7);
  // With drive E gone the array is degraded; a purge must not drop an image that can still be
  // read, and it must leave the status as it was.
  RemoveDrive('E');
  Discover();
  ASSERT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kDegradedData);
  AddSource(sources_->recent(), name);

  Run(MaintenanceOp::kPurgeSource);

  EXPECT_EQ(KeysOf(sources_->recent()), Keys{name});
  EXPECT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kDegradedData);
}

TEST_F(MaintenanceTest, AFailingListingChangesNothingAndABusyArrayRefuses) {
  AddSource(sources_->archive(), "kept");
  // With D's source directory removed, the rebuild's listing fails; Start still accepts it, and
  // the archive is left untouched.
  std::filesystem::remove_all(storage::VelloraPath('D', "source"));
  Run(MaintenanceOp::kRebuildSource);
  EXPECT_EQ(KeysOf(sources_->archive()), Keys{"kept"});

  // While the array is rebuilding or has failed, Start refuses the operation and nothing runs.
  storage::TheDiskArray().status.store(storage::DiskArrayStatus::kRebuilding);
  EXPECT_FALSE(maintenance_->Start(MaintenanceOp::kPurgeSource));
  storage::TheDiskArray().status.store(storage::DiskArrayStatus::kFailure);
  EXPECT_FALSE(maintenance_->Start(MaintenanceOp::kPurgeSource));
  EXPECT_EQ(KeysOf(sources_->archive()), Keys{"kept"});
}

}  // namespace
}  // namespace vellora::queues
