// The application's disk array as the operator meets it: the alarm that names a failed disk, and
// the queue files that leave a disk once it is out of service.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/alarms.h"
#include "core/array_queues.h"
#include "framework/drive_map.h"
#include "queues/queue_record.h"
#include "storage/disk_array.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

class ArrayDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDrivesRoot(root_.path());
    RegisterApplicationAlarms(TheAlarms());
    TheAlarms().SetAlarmSink(
        [this](std::unique_ptr<FormattedAlarm> alarm) { messages_.push_back(alarm->message); });
  }
  void TearDown() override {
    queues_.Stop();
    TheAlarms().SetAlarmSink({});
    storage::SetArrayHooks({});
    SetDrivesRoot("");
  }
  void MakeDrives(const std::string& letters) {
    for (char letter : letters) {
      std::filesystem::create_directories(root_.path() + "/" + letter + "/Vellora");
    }
  }

  testing::TempDir root_;
  std::vector<std::string> messages_;
  ArrayQueues queues_{[](int) {}};
};

// The alarm names the disk that is gone, by its place in the array.
TEST_F(ArrayDiskTest, TheDiskFailureAlarmNamesTheLostDisk) {
  for (char lost : std::string("DEF")) {
    SCOPED_TRACE(lost);
    std::filesystem::remove_all(root_.path());
    MakeDrives("DEF");
    queues_.DetectArray(false);
    std::filesystem::rename(root_.path() + "/" + lost, root_.path() + "/away");
    messages_.clear();
    queues_.DetectArray(false);
    const std::string number = std::to_string(std::string("DEF").find(lost) + 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("<Disk #" + number + " failure>"), std::string::npos)
        << messages_[0];
  }
}

// A disk taken out of service keeps no copy of the queue lists: saves go to the other disk
// alone, and the next start reads the list from there.
TEST_F(ArrayDiskTest, QueueFilesLeaveADiskOutOfService) {
  MakeDrives("DEF");
  queues_.DetectArray(false);
  queues_.LoadQueues();
  queues::QueueRecord record{};
  queues::SetRecordKey(record, "1-1");
  queues_.source_queue().recent().AppendCopy(record, true);
  ASSERT_TRUE(storage::MarkDiskFailed(0, "a test"));
  messages_.clear();
  queues::SetRecordKey(record, "2-2");
  queues_.source_queue().recent().AppendCopy(record, true);
  EXPECT_TRUE(messages_.empty()) << "a save skips the disk instead of failing on it";
  const std::string d = root_.path() + "/D/Vellora/Source.db";
  const std::string e = root_.path() + "/E/Vellora/Source.db";
  EXPECT_EQ(testing::Slurp(d).size(), queues::kRecordSize);
  EXPECT_EQ(testing::Slurp(e).size(), 2 * queues::kRecordSize);

  queues_.DetectArray(false);  // the next start: D, set aside, comes back to be rebuilt
  queues_.LoadQueues();
  EXPECT_EQ(queues_.source_queue().recent().count(), 2);
}

}  // namespace
}  // namespace vellora
