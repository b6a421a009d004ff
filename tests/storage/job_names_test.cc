// Names of new jobs: never one in use, whatever the clock does and across a restart.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/array_fixture.h"
#include "storage/numbered_job.h"
#include "storage/stored_job.h"
#include "support/fault_file_system.h"

namespace vellora::storage {
namespace {

constexpr int64_t kHeldSecond = 1700000000;

// The clock stands still at kHeldSecond, as for a machine whose clock is set back again and
// again, or for many jobs within one second.
class JobNamesTest : public ArrayFixture {
 protected:
  void SetUp() override {
    ArrayFixture::SetUp();
    ArrayHooks hooks = TheArrayHooks();
    hooks.now = [] { return kHeldSecond; };
    hooks.name_in_use = [this](const std::string& key) { return queued_.count(key) > 0; };
    SetArrayHooks(std::move(hooks));
    // Hundreds of jobs: what a power cut would leave is not the question here.
    fs_->SkipSyncs(true);
  }

  // The second and the counter of a name "%d-%d"; false when it has another form.
  static bool Split(const std::string& name, long* second, int* counter) {
    char rest = 0;
    return std::sscanf(name.c_str(), "%ld-%d%c", second, counter, &rest) == 2;
  }

  vellora::testing::ScopedFaultFileSystem fs_;
  std::set<std::string> queued_;  // keys that a queue list holds
};

TEST_F(JobNamesTest, SixHundredJobsUnderAHeldClockAndARestartGetSixHundredNames) {
  MakeDrives("DEF");
  Discover();
  std::vector<std::string> names;
  for (int n = 0; n < 600; ++n) {
    // Half way the program starts again: its counter starts at 0 again.
    if (n == 300) Discover();
    StoredJob job;
    ASSERT_TRUE(ReceiveNumbered(job, n)) << n << ": " << job.message;
    names.push_back(job.name);
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (int n = 0; n < 600; ++n) {
    SCOPED_TRACE(names[n]);
    long second = 0;
    int counter = -1;
    ASSERT_TRUE(Split(names[n], &second, &counter));
    EXPECT_GE(second, kHeldSecond);
    EXPECT_LE(counter, 255);
    EXPECT_GE(counter, 0);
    EXPECT_LE(names[n].size(), 23u);
    EXPECT_TRUE(CheckJobFiles(names[n]).complete);
    ASSERT_TRUE(ReadsBackAs(names[n], n)) << "job " << n << " was overwritten";
  }
}

// A name is free only when no list holds it and no file of a job or layout has it, on any disk.
TEST_F(JobNamesTest, NamesHeldByAListOrByAnyFileAreSkipped) {
  MakeDrives("DEF");
  Discover();
  const std::string first = NextJobName();
  Discover();             // the counter starts again at 0
  queued_.insert(first);  // a list holds it, its files are gone
  char held[3][32];
  for (int i = 1; i <= 3; ++i) {
    std::snprintf(held[i - 1], sizeof held[i - 1], "%ld-%d", static_cast<long>(kHeldSecond), i);
  }
  // A layout on the parity disk, a job being received on E, a data file left on D.
  platform::WriteFileAtomic(VelloraPath('F', std::string("layout/") + held[0] + ".layout"), "x");
  platform::WriteFileAtomic(VelloraPath('E', std::string("receiving/") + held[1] + ".image"), "x");
  platform::WriteFileAtomic(VelloraPath('D', std::string("data/") + held[2] + ".data"), "x");
  char expected[32];
  std::snprintf(expected, sizeof expected, "%ld-4", static_cast<long>(kHeldSecond));
  EXPECT_EQ(first, std::to_string(kHeldSecond) + "-0");
  EXPECT_EQ(NextJobName(), expected);
  // Layout names have their own counter and the same rule.
  EXPECT_EQ(NextLayoutName(), std::to_string(kHeldSecond) + "-5");
}

}  // namespace
}  // namespace vellora::storage
