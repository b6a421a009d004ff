/*
 * Tests how print jobs are stored across a disk array of one to four drives and read back. The
 * fixture receives a job through OpenJob, CreateFiles, one StoreLine per line and FinishJob, then
 * reopens it with OpenJob, OpenJobData and ReadJobLine and compares each channel with the same
 * deterministic TestLine pattern. Each test must call MakeDrives and then Discover before it
 * receives a job. The cases cover striping with and without parity, refused sizes and print modes,
 * incomplete and failed receptions, the load check, damaged files, the preview and job naming.
 */
#include "storage/stored_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "storage/array_fixture.h"
#include "storage/line_codec.h"
#include "support/fault_file_system.h"

namespace vellora::storage {
namespace {

using Bytes = std::vector<uint8_t>;

// The channels of one test line, N+1 bytes each (flag first). The pattern mixes absent
// channels, channels flagged but blank, repeats and noise, so that records differ in length.
std::array<Bytes, kMaxChannels> TestLine(int32_t line, int32_t line_bytes) {
  std::array<Bytes, kMaxChannels> channels;
  for (int c = 0; c < kMaxChannels; ++c) {
    Bytes& ch = channels[c];
    ch.assign(static_cast<size_t>(line_bytes) + 1, 0);
    int kind = (line * 3 + c) % 5;
    ch[0] = kind == 0 ? 0 : 1;
    if (kind == 1) continue;  // flagged, all pixels zero
    for (int32_t i = 1; i <= line_bytes; ++i) {
      ch[i] = kind == 2 ? static_cast<uint8_t>(line + c)
                        : static_cast<uint8_t>((i * 7 + line * 13 + c * 31) % (kind * 40 + 1));
    }
  }
  if (line % 4 == 3) {  // a line without any data
    for (Bytes& ch : channels) ch[0] = 0;
  }
  return channels;
}

// A sent channel should come back only when it is flagged and ChannelIsEmpty reports it as not
// empty; ExpectReadsBack expects every other channel to read back with a zero flag.
bool Stored(const Bytes& channel) {
  return channel[0] != 0 && !ChannelIsEmpty(channel.data(), channel.size());
}

class StoredJobTest : public ArrayFixture {
 protected:
  // 600 dpi both ways, 4 drops per dot and mode bytes 7 and 9 form the mode that CreateFiles
  // accepts in these tests; UnknownPrintModeIsRefused changes only resolution_x and is refused.
  JobHeader Header(int32_t width, int32_t height) {
    JobHeader h = JobHeader::Blank();
    std::snprintf(h.title, sizeof h.title, "Test %dx%d", width, height);
    h.width = width;
    h.height = height;
    h.resolution_x = 600;
    h.resolution_y = 600;
    h.drops_per_dot = 4;
    h.print_mode_byte0 = 7;
    h.print_mode_byte3 = 9;
    h.levels[0] = 1;
    return h;
  }

  // Receives a job of `lines` lines (default: all) and returns its name; "" when refused.
  std::string Receive(int32_t width, int32_t height, int32_t lines = -1) {
    StoredJob job;
    EXPECT_TRUE(OpenJob(job));
    job.header = Header(width, height);
    // A refused job keeps its reason in job.message, which is copied so that tests can check it
    // against the expected text.
    if (!CreateFiles(job)) {
      last_message_ = job.message;
      return "";
    }
    if (lines < 0) lines = height;
    for (int32_t line = 0; line < lines; ++line) {
      auto channels = TestLine(line, job.line_bytes);
      const uint8_t* pointers[kMaxChannels];
      for (int c = 0; c < kMaxChannels; ++c) pointers[c] = channels[c].data();
      // StoreLine takes one raw pointer per channel; each points at N + 1 bytes, the flag followed
      // by the pixels.
      EXPECT_TRUE(StoreLine(job, pointers));
    }
    bool finished = FinishJob(job);
    last_message_ = job.message;
    // FinishJob must succeed exactly when every line of the height was stored, so a short job also
    // checks that finishing fails.
    EXPECT_EQ(finished, lines == height);
    return job.name;
  }

  // Reads every line of a stored job back and compares it with what was sent.
  void ExpectReadsBack(const std::string& name) {
    StoredJob job;
    ASSERT_TRUE(OpenJob(job, name, false)) << job.message;
    ASSERT_TRUE(OpenJobData(job, 0).has_value()) << job.message;
    for (int32_t line = 0; line < job.header.height; ++line) {
      auto sent = TestLine(line, job.line_bytes);
      // The third argument cycles through 0 to kPoolRows - 1 as the line number grows.
      LineChannels read = ReadJobLine(job, line, line % kPoolRows, 0);
      for (int c = 0; c < kMaxChannels; ++c) {
        const Bytes& want = sent[c];
        if (Stored(want)) {
          // The whole N + 1 bytes are compared, flag included.
          ASSERT_EQ(Bytes(read[c], read[c] + want.size()), want) << "line " << line << " ch " << c;
        } else {
          ASSERT_EQ(read[c][0], 0) << "line " << line << " ch " << c << " reads as present";
        }
      }
    }
    CloseJob(job);
  }

  std::string last_message_;
};

class StripeTest : public StoredJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(StripeTest, LinesReadBackOnEveryArraySize) {
  const char* letters = "DEFG";
  // A parameter of 1 to 4 takes that many letters from "DEFG", so one, two, three or four drives
  // are tested.
  MakeDrives(std::string(letters, GetParam()));
  Discover();
  std::string name = Receive(301, 23);
  ASSERT_FALSE(name.empty()) << last_message_;
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    char letter = array.letters[k];
    EXPECT_TRUE(platform::FileExists(VelloraPath(letter, "data/" + name + ".data")));
    // The index has 16 bytes per line on every disk, including the parity disk, so 23 lines give
    // 368 bytes.
    EXPECT_EQ(platform::FileSize(VelloraPath(letter, "data/" + name + ".index")), 23u * 16);
    auto info =
        DecodeJobInfo(*platform::ReadWholeFile(VelloraPath(letter, "source/" + name + ".image")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->state, JobState::kComplete);
    // After a finished reception, no drive's receiving folder holds files.
    EXPECT_TRUE(platform::ListDirectory(VelloraPath(letter, "receiving")).empty());
  }
  EXPECT_TRUE(CheckJobFiles(name).complete);
  ExpectReadsBack(name);
  if (array.has_parity()) {
    // Losing any one data file still reads back, through parity.
    for (int k = 0; k < array.data_disk_count; ++k) {
      SCOPED_TRACE("without data disk " + std::to_string(k));
      std::string path = VelloraPath(array.letters[k], "data/" + name + ".data");
      std::filesystem::rename(path, path + ".away");
      ExpectReadsBack(name);
      std::filesystem::rename(path + ".away", path);
    }
  }
  DeleteJobFiles(name);
  EXPECT_FALSE(CheckJobFiles(name).complete);
  EXPECT_FALSE(platform::FileExists(VelloraPath('D', "source/" + name + ".image")));
}

INSTANTIATE_TEST_SUITE_P(Disks, StripeTest, ::testing::Values(1, 2, 3, 4));

// With D = 3 and 7 lines the last row holds line 6 alone: its parity block is line 6's record
// padded to a multiple of 8, and the parity index holds 3 rows, then zeros.
TEST_F(StoredJobTest, ParityOfAPartialLastRow) {
  MakeDrives("DEFG");
  Discover();
  std::string name = Receive(100, 7);
  ASSERT_FALSE(name.empty());
  auto index =
      DecodeIndex(*platform::ReadWholeFile(VelloraPath('D', "data/" + name + ".index")), 7);
  auto parity_index =
      DecodeIndex(*platform::ReadWholeFile(VelloraPath('G', "data/" + name + ".index")), 7);
  ASSERT_TRUE(index && parity_index);
  auto disk0 = *platform::ReadWholeFile(VelloraPath('D', "data/" + name + ".data"));
  auto parity = *platform::ReadWholeFile(VelloraPath('G', "data/" + name + ".data"));
  const LineIndexRecord& line6 = (*index)[6];
  const LineIndexRecord& row2 = (*parity_index)[2];
  // The parity block is the line's record rounded up to a multiple of 8; a 37-byte record would
  // give a 40-byte block.
  EXPECT_EQ(static_cast<size_t>(row2.length), RoundUp8(static_cast<size_t>(line6.length)));
  std::string padded =
      disk0.substr(static_cast<size_t>(line6.offset), static_cast<size_t>(line6.length));
  padded.resize(static_cast<size_t>(row2.length), '\0');
  EXPECT_EQ(parity.substr(static_cast<size_t>(row2.offset), static_cast<size_t>(row2.length)),
            padded);
  // Rows 3 to 6 do not exist in a 7-line job, so their parity index records stay all zero.
  for (int r = 3; r < 7; ++r) {
    EXPECT_EQ((*parity_index)[r].length, 0);
    EXPECT_EQ((*parity_index)[r].offset, 0);
  }
  // The parity file ends right after row 2's block, with nothing written after it.
  EXPECT_EQ(parity.size(), static_cast<size_t>(row2.offset + row2.length));
  // Line 3 (every channel absent) is an empty record.
  EXPECT_EQ((*index)[3].length, 0);
  EXPECT_EQ((*index)[3].channel_mask, 0);
}

TEST_F(StoredJobTest, RefusesSizesItCannotStore) {
  MakeDrives("DE");
  Discover();
  // Zero, negative and oversized widths and heights all get the same message and leave nothing in
  // the receiving folder.
  const std::pair<int32_t, int32_t> sizes[] = {
      {0, 10}, {-5, 10}, {10, 0}, {10, -1}, {kMaxJobWidth + 1, 10}, {10, kMaxJobHeight + 1}};
  for (auto [width, height] : sizes) {
    EXPECT_EQ(Receive(width, height), "") << width << "x" << height;
    EXPECT_EQ(last_message_, "<Invalid image size>");
  }
  EXPECT_TRUE(platform::ListDirectory(VelloraPath('D', "receiving")).empty());
}

TEST_F(StoredJobTest, IncompleteJobLeavesNoFiles) {
  MakeDrives("DEF");
  Discover();
  // Six of the ten lines are sent and then the job is finished, so FinishJob fails.
  std::string name = Receive(64, 10, 6);
  EXPECT_EQ(last_message_, "<Incomplete job!>");
  // A failed job removes its files from every drive, not only from the receiving folder.
  for (char letter : std::string("DEF")) {
    for (const char* folder : {"data", "source", "receiving"}) {
      EXPECT_TRUE(platform::ListDirectory(VelloraPath(letter, folder)).empty()) << letter << folder;
    }
  }
}

// The load check: the job info and the index must be there (on disk 0, or else on disk 1), and
// every data file, but for one that the parity can rebuild: the job is then read degraded.
TEST_F(StoredJobTest, CheckToleratesOneMissingDataFileWhileParityCoversIt) {
  // Each case builds fresh drives, stores a six-line job, damages it as listed and then compares
  // CheckJobFiles(name).complete with the expected value.
  struct Case {
    const char* what;
    std::vector<std::string> removed;  // files taken away, relative to the drives root
    bool lose_disk_f;                  // the parity disk is gone at discovery
    bool complete;
    bool maintenance = false;  // a database maintenance runs (status 4)
    std::vector<std::string> shortened = {};  // files that lose their last byte
    const char* drives = "DEF";
  };
  const std::vector<Case> cases = {
      {"whole", {}, false, true},
      {"one data file, array whole", {"E/Vellora/data/%s.data"}, false, true},
      {"one data file and the parity file",
       {"E/Vellora/data/%s.data", "F/Vellora/data/%s.data"},
       false,
       false},
      {"one data file and the parity index",
       {"D/Vellora/data/%s.data", "F/Vellora/data/%s.index"},
       false,
       false},
      {"two data files", {"D/Vellora/data/%s.data", "E/Vellora/data/%s.data"}, false, false},
      {"the parity file alone", {"F/Vellora/data/%s.data"}, false, true},
      {"the lost disk's data file, array degraded", {}, true, true},
      {"one more data file, array degraded", {"E/Vellora/data/%s.data"}, true, false},
      {"the lost disk's data file, during a maintenance", {}, true, true, true},
      {"one data file, array whole, during a maintenance",
       {"E/Vellora/data/%s.data"},
       false,
       true,
       true},
      {"index on disk 0, read from disk 1", {"D/Vellora/data/%s.index"}, false, true},
      {"index on disks 0 and 1",
       {"D/Vellora/data/%s.index", "E/Vellora/data/%s.index"},
       false,
       false},
      {"job info on disks 0 and 1",
       {"D/Vellora/source/%s.image", "E/Vellora/source/%s.image"},
       false,
       false},
      {"a short data file", {}, false, true, false, {"D/Vellora/data/%s.data"}},
      {"a short data file and a missing one",
       {"E/Vellora/data/%s.data"},
       false,
       false,
       false,
       {"D/Vellora/data/%s.data"}},
      {"a short data file without parity",
       {},
       false,
       false,
       false,
       {"D/Vellora/data/%s.data"},
       "DE"},
      {"one data file without parity", {"E/Vellora/data/%s.data"}, false, false, false, {}, "DE"},
  };
  // The case's path pattern has its %s filled with the job name, under the fixture's root.
  auto path_of = [&](const std::string& file, const std::string& name) {
    char path[128];
    std::snprintf(path, sizeof path, file.c_str(), name.c_str());
    return root_.path() + "/" + path;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wiping the root before each case keeps damage from one case out of the next.
    std::filesystem::remove_all(root_.path());
    std::filesystem::create_directories(root_.path());
    MakeDrives(c.drives);
    Discover();
    const std::string name = Receive(64, 6);
    ASSERT_FALSE(name.empty());
    for (const std::string& file : c.removed) {
      ASSERT_TRUE(std::filesystem::remove(path_of(file, name))) << file;
    }
    for (const std::string& file : c.shortened) {
      const std::string path = path_of(file, name);
      // One byte is cut from the end of the file.
      std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    }
    if (c.lose_disk_f) {
      // When F is removed and the drives are discovered again, the array loses its parity disk and
      // reports kDegradedParity.
      RemoveDrive('F');
      Discover();
      ASSERT_EQ(TheDiskArray().current_status(), DiskArrayStatus::kDegradedParity);
    }
    // Storing kRebuilding by hand puts the array into the maintenance state without running a
    // maintenance.
    if (c.maintenance) TheDiskArray().status.store(DiskArrayStatus::kRebuilding);
    EXPECT_EQ(CheckJobFiles(name).complete, c.complete);
    // What the check accepts reads back whole.
    if (c.complete) ExpectReadsBack(name);
  }
}

TEST_F(StoredJobTest, UnknownPrintModeIsRefused) {
  MakeDrives("D");
  Discover();
  StoredJob job;
  OpenJob(job);
  job.header = Header(10, 10);
  // 300 dpi across no longer matches the accepted mode, so creation fails and the job ends in
  // kFailed.
  job.header.resolution_x = 300;
  EXPECT_FALSE(CreateFiles(job));
  EXPECT_STREQ(job.message, "<Invalid print mode>");
  EXPECT_EQ(job.state, JobState::kFailed);
}

// A data file that cannot be created stops a striped-only array but not one with parity.
TEST_F(StoredJobTest, DataFileThatCannotBeCreated) {
  for (const char* drives : {"DE", "DEF"}) {
    SCOPED_TRACE(drives);
    std::filesystem::remove_all(root_.path() + "/");
    MakeDrives(drives);
    Discover();
    // Replacing E's receiving folder with a plain file makes it impossible to create E's data file
    // there.
    std::filesystem::remove_all(VelloraPath('E', "receiving"));
    ASSERT_TRUE(platform::WriteFileAtomic(VelloraPath('E', "receiving"), "not a folder").ok());
    std::string name = Receive(50, 9);
    // With DE there is no parity disk, so the job is refused and D is left with nothing. With DEF,
    // F holds parity and the job is stored without E's data file, then read back.
    if (std::string(drives) == "DE") {
      EXPECT_EQ(name, "");
      EXPECT_EQ(last_message_, "<Cannot create storage file>");
      EXPECT_TRUE(platform::ListDirectory(VelloraPath('D', "receiving")).empty());
    } else {
      ASSERT_NE(name, "") << last_message_;
      ExpectReadsBack(name);
    }
  }
}

// A full disk is not a failed one: even with parity the job fails (the other disks fill up
// alike) and no disk is taken out of service.
TEST_F(StoredJobTest, FullDiskFailsTheJobAndDeletesItsFiles) {
  MakeDrives("DEF");
  Discover();
  vellora::testing::ScopedFaultFileSystem fs;
  StoredJob job;
  OpenJob(job);
  job.header = Header(200, 10);
  ASSERT_TRUE(CreateFiles(job));
  std::string name = job.name;
  // The first write under E's receiving path for this job fails with ENOSPC, and because the fault
  // is sticky every later write fails too.
  fs->Inject(
      {vellora::testing::FileOp::kWrite, VelloraPath('E', "receiving/" + name), 1, true, ENOSPC});
  bool failed = false;
  // Storing stops at the first failed line, and the state and message are then checked.
  for (int32_t line = 0; line < 10 && !failed; ++line) {
    auto channels = TestLine(line, job.line_bytes);
    const uint8_t* pointers[kMaxChannels];
    for (int c = 0; c < kMaxChannels; ++c) pointers[c] = channels[c].data();
    failed = !StoreLine(job, pointers);
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(job.state, JobState::kFailed);
  EXPECT_STREQ(job.message, "<Error writing data file!>");
  EXPECT_FALSE(job.files_open);
  CloseJob(job);
  for (char letter : std::string("DEF")) {
    EXPECT_TRUE(platform::ListDirectory(VelloraPath(letter, "receiving")).empty()) << letter;
  }
  EXPECT_FALSE(CheckJobFiles(name).complete);
  // A full disk is not counted as lost, so lost_disk() stays -1 and no alarm is raised.
  EXPECT_EQ(TheDiskArray().lost_disk(), -1);
  EXPECT_TRUE(Alarms().empty());
}

TEST_F(StoredJobTest, DamagedFilesAreRefusedOrReadAsAbsent) {
  MakeDrives("DE");
  Discover();
  std::string name = Receive(120, 8);
  ASSERT_FALSE(name.empty());
  std::string index_path = VelloraPath('D', "data/" + name + ".index");
  std::string index = *platform::ReadWholeFile(index_path);

  // Dropping the last 16 bytes removes one line's index record, so the index is too short for 8
  // lines and OpenJobData refuses it.
  ASSERT_TRUE(platform::WriteFileAtomic(index_path, index.substr(0, index.size() - 16)).ok());
  StoredJob job;
  ASSERT_TRUE(OpenJob(job, name, true));
  EXPECT_FALSE(OpenJobData(job, 0).has_value());
  EXPECT_STREQ(job.message, "<Cannot read index file!>");

  // Line 0 pointing beyond its data file reads with every channel absent; line 2 still reads.
  std::string bad = index;
  int64_t far = 1 << 30;
  std::memcpy(&bad[0], &far, 8);
  ASSERT_TRUE(platform::WriteFileAtomic(index_path, bad).ok());
  ASSERT_TRUE(OpenJob(job, name, true));
  ASSERT_TRUE(OpenJobData(job, 0).has_value());
  LineChannels line0 = ReadJobLine(job, 0, 0, 0);
  for (const uint8_t* channel : line0) EXPECT_EQ(channel[0], 0);
  LineChannels line2 = ReadJobLine(job, 2, 0, 0);
  auto sent = TestLine(2, job.line_bytes);
  EXPECT_EQ(Bytes(line2[2], line2[2] + sent[2].size()), sent[2]);
  LineChannels outside = ReadJobLine(job, 8, 0, 0);
  for (const uint8_t* channel : outside) EXPECT_EQ(channel[0], 0);
  CloseJob(job);

  // Without parity on DE, losing E's data file makes the job unopenable even after the good index
  // is restored.
  std::filesystem::remove(VelloraPath('E', "data/" + name + ".data"));
  ASSERT_TRUE(platform::WriteFileAtomic(index_path, index).ok());
  ASSERT_TRUE(OpenJob(job, name, true));
  EXPECT_FALSE(OpenJobData(job, 0).has_value());
  EXPECT_STREQ(job.message, "<Cannot open data file>");
}

TEST_F(StoredJobTest, JobInfoPreviewAndSizes) {
  MakeDrives("D");
  Discover();
  std::string name = Receive(6000, 1200);
  ASSERT_FALSE(name.empty());
  StoredJob job;
  ASSERT_TRUE(OpenJob(job, name, false));
  // The scale is 6000 / 1000 = 6, so the 1200 lines become a preview 200 rows high.
  EXPECT_EQ(job.header.preview_width, 1000);  // scale = 6000 / 1000
  EXPECT_EQ(job.header.preview_height, 200);
  EXPECT_EQ(job.preview.size(), 1000u * 200 * 3);
  ASSERT_EQ(job.preview_bitmap.size(), 1000u * 200 * 4);
  // The bitmap is 4 bytes per pixel and its first byte equals the preview's third, so the colour
  // bytes come in reverse order and the fourth byte is 255.
  EXPECT_EQ(job.preview_bitmap[0], job.preview[2]);
  EXPECT_EQ(job.preview_bitmap[3], 255);
  // 6000 pixels at 600 dpi is 10 inches, which is 254 mm.
  EXPECT_DOUBLE_EQ(job.width_mm, 6000 / 600.0 * 25.4);
  EXPECT_NE(job.print_mode[0], 0);
  EXPECT_FALSE(OpenJob(job, "no-such-job", true));
  EXPECT_STREQ(job.message, "<Cannot read job info!>");
}

// The counter counts up by one and wraps after 255; a wrap within one second moves the name on
// to the next second instead of giving a name of this run again. Layouts draw from the same
// names.
TEST_F(StoredJobTest, JobNamesCountUpAndWrap) {
  ArrayHooks hooks = TheArrayHooks();
  // The clock is pinned at 1000 seconds so that the names can be predicted.
  hooks.now = [] { return int64_t{1000}; };
  SetArrayHooks(std::move(hooks));
  MakeDrives("D");
  Discover();  // the counters start at 0
  EXPECT_EQ(NextJobName(), "1000-0");
  // Names take the form seconds-counter and run from 1000-0 to 1000-255.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(NextJobName(), "1000-" + std::to_string(i));
  // The 257th name would reuse this second's names, so it moves to 1001-0. NextLayoutName then
  // draws the next counter value from the same sequence.
  EXPECT_EQ(NextJobName(), "1001-0");
  EXPECT_EQ(NextLayoutName(), "1001-1");
  EXPECT_EQ(NextJobName(), "1001-2");
  const std::string longest = NextJobName();
  // The longest name that can be produced here is at most 23 characters.
  EXPECT_LE(longest.size(), 23u);
}

}  // namespace
}  // namespace vellora::storage
