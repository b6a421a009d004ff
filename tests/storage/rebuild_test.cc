#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/clock.h"
#include "platform/file.h"
#include "storage/array_fixture.h"
#include "storage/stored_job.h"

namespace vellora::storage {
namespace {

// Every line of a job decodes; returns the channel bytes of all lines, for comparison.
std::string ReadAll(const std::string& name) {
  StoredJob job;
  if (!OpenJob(job, name, true) || !OpenJobData(job, 0)) return "unreadable";
  std::string all;
  for (int32_t line = 0; line < job.header.height; ++line) {
    LineChannels channels = ReadJobLine(job, line, 0, 0);
    for (const uint8_t* channel : channels) {
      all.append(reinterpret_cast<const char*>(channel), static_cast<size_t>(job.line_bytes) + 1);
    }
  }
  CloseJob(job);
  return all;
}

class RebuildTest : public ArrayFixture, public ::testing::WithParamInterface<int> {};

// A disk of a three-disk array is lost and replaced; the rebuild writes exactly the files the
// lost disk held, also for a job received while the array was degraded.
TEST_P(RebuildTest, ReplacedDiskGetsTheLostFilesBack) {
  const int lost_index = GetParam();
  const char lost = "DEF"[lost_index];
  MakeDrives("DEF");
  Discover();
  std::vector<std::string> jobs = {ReceiveTestJob(333, 23), ReceiveTestJob(64, 7)};
  ASSERT_FALSE(jobs[0].empty());
  ASSERT_FALSE(jobs[1].empty());
  ASSERT_TRUE(platform::WriteFileAtomic(VelloraPath('D', "layout/1-1.layout"), "L").ok());
  ASSERT_TRUE(platform::WriteFileAtomic(VelloraPath('E', "layout/1-1.layout"), "L").ok());
  std::vector<std::string> before;
  for (const std::string& name : jobs) before.push_back(ReadAll(name));

  RemoveDrive(lost);
  MakeDrives("G");
  Discover();
  ASSERT_EQ(TheDiskArray().letters[lost_index], 'G');
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(ReadAll(jobs[i]) == before[i]) << "degraded";
  std::string degraded_job = ReceiveTestJob(100, 11);
  ASSERT_FALSE(degraded_job.empty());
  std::string degraded_before = ReadAll(degraded_job);

  int posted = 0;
  ArrayHooks hooks = TheArrayHooks();
  hooks.post_panel_command = [&posted](int command) { posted = command; };
  SetArrayHooks(hooks);
  RebuildArray(std::stop_token());

  EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kReady);
  EXPECT_EQ(posted, kCommandDatabasesChanged);
  EXPECT_EQ(TheRebuildProgress().phase.load(), 0);
  EXPECT_EQ(platform::ReadWholeFile(VelloraPath('G', "RivEve")),
            std::to_string(lost_index + 1) + " 3");
  std::vector<std::string> lost_files = {"layout/1-1.layout"};
  for (const std::string& name : jobs) {
    for (const char* rest : {"data/%s.data", "data/%s.index", "source/%s.image"}) {
      char path[64];
      std::snprintf(path, sizeof path, rest, name.c_str());
      lost_files.push_back(path);
    }
  }
  for (const std::string& rest : lost_files) {
    auto lost_bytes = platform::ReadWholeFile(LostPath(lost, rest));
    if (!lost_bytes) {
      EXPECT_NE(rest.rfind("data/", 0), 0u) << rest << " was not on the lost disk";
      continue;
    }
    EXPECT_TRUE(platform::ReadWholeFile(VelloraPath('G', rest)) == lost_bytes) << rest;
  }
  EXPECT_TRUE(platform::FileExists(VelloraPath('G', "data/" + degraded_job + ".data")));

  // Whole again: losing another disk still reads every job back.
  const char other = lost_index == 0 ? 'E' : 'D';
  RemoveDrive(other);
  Discover();
  EXPECT_NE(TheDiskArray().current_status(), DiskArrayStatus::kFailure);
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(ReadAll(jobs[i]) == before[i]) << i;
  EXPECT_TRUE(ReadAll(degraded_job) == degraded_before) << "received while degraded";
}

INSTANTIATE_TEST_SUITE_P(LostDisk, RebuildTest, ::testing::Values(0, 1, 2));

// Discovery starts the rebuild on a background thread of its own when a replaced disk is found.
TEST_F(ArrayFixture, DiscoveryStartsTheRebuildThread) {
  MakeDrives("DEF");
  Discover();
  std::string name = ReceiveTestJob(80, 9);
  ASSERT_FALSE(name.empty());
  RemoveDrive('E');
  MakeDrives("G");
  DiscoverArray();  // starts the thread
  // Not a timing check: the wait only keeps a broken rebuild from hanging the test run.
  for (int i = 0; i < 600 && TheDiskArray().current_status() != DiskArrayStatus::kReady; ++i) {
    platform::SleepMs(100);
  }
  EXPECT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kReady);
  EXPECT_TRUE(platform::ReadWholeFile(VelloraPath('G', "data/" + name + ".data")) ==
              platform::ReadWholeFile(LostPath('E', "data/" + name + ".data")));
}

}  // namespace
}  // namespace vellora::storage
