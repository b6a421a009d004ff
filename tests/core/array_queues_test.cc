/*
 * Checks that an image received into storage becomes one playable queued job with a single-image
 * layout. Three drive folders D, E and F are made under a temporary root, the print modes are set,
 * and the array is detected and the queues loaded before any job is added. Deleting the image's
 * files then makes the job's layout unavailable.
 */
#include "core/array_queues.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/drive_map.h"
#include "ripports/printer_state.h"
#include "storage/array_fixture.h"
#include "support/job_info.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

// The program's array and queues over a temporary drives root, with one print mode that fits
// the storage tests' jobs.
TEST(ArrayQueuesTest, ADroppedImageBecomesAPlayableSingleImageLayout) {
  testing::TempDir root;
  SetDrivesRoot(root.path());
  for (const char* disk : {"D", "E", "F"}) {
    std::filesystem::create_directories(root.path() + "/" + disk + "/Vellora");
  }
  testing::SetTestPrintModes();
  std::vector<int> posted;
  ArrayQueues queues([&posted](int id) { posted.push_back(id); });
  // The order matters to the test: the array is detected first, then the queues are loaded, and
  // only then are jobs added.
  queues.DetectArray(false);
  queues.LoadQueues();
  const std::string image = storage::ReceiveTestJob(300, 12);
  ASSERT_FALSE(image.empty());

  ASSERT_TRUE(queues.AddSingleImageJob(image));
  // A name with no received image files is refused, so the queue still holds exactly one entry
  // below.
  ASSERT_FALSE(queues.AddSingleImageJob("no-such-image"));

  queues::QueueDatabase& queued = queues.job_queue().queued();
  ASSERT_EQ(queued.count(), 1);
  const queues::JobEntry entry = queues::JobEntryFromRecord(*queued.Get(0));
  EXPECT_EQ(entry.state, static_cast<uint8_t>(queues::JobState::kPlay));
  EXPECT_EQ(entry.print_mode[0], 'A');
  EXPECT_EQ(entry.copies, 1);
  const auto layout = AvailableLayout(entry.key);
  ASSERT_TRUE(layout.has_value()) << entry.key;
  EXPECT_FLOAT_EQ(layout->width_mm, entry.width_mm);
  // Gone images make the layout unavailable.
  storage::DeleteJobFiles(image);
  EXPECT_FALSE(AvailableLayout(entry.key).has_value());
  // Stopping the queues and clearing the array hooks and the drives root keeps this test's global
  // state from reaching later tests in the process.
  queues.Stop();
  storage::SetArrayHooks({});
  SetDrivesRoot("");
}

}  // namespace
}  // namespace vellora
