// The data port of the real program: a job received and kept across a restart, and a reception
// cut by a kill -9 that leaves nothing behind but the jobs completed before it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integration/net_client.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSelf[] = "127.0.0.1";
constexpr int kDataPort = 9100;

class ReceptionProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
    // The no-printer mode answers from the reply files of its working folder.
    for (const auto& entry : fs::directory_iterator(StageDir())) {
      if (entry.path().filename().string().rfind("XR_", 0) == 0) {
        fs::copy_file(entry.path(), dir_.File(entry.path().filename().string()));
      }
    }
  }

  std::string Disk(const std::string& letter) { return dir_.File("drives/" + letter + "/Vellora"); }

  std::unique_ptr<ProgramRun> Start() {
    auto run = std::make_unique<ProgramRun>(
        StageDir() + "/vellora",
        std::vector<std::string>{"-headless", "-no_printer", "-workdir:" + dir_.path(),
                                 "-drives:" + dir_.File("drives"), "-ip:127.0.0.1",
                                 std::string("-listen:") + kSelf, "-web_forward:127.0.0.1",
                                 "-http_port:8081"});
    EXPECT_TRUE(run->started());
    EXPECT_TRUE(WaitForPort(kSelf, kDataPort, 20000)) << run->output();
    return run;
  }

  // A job in the no-printer mode's first print mode: 360 dpi, one drop size, selectors 1 and 1.
  static TestImage Image(int32_t height) {
    TestImage image = MakeTestImage(999, height, 1, static_cast<uint32_t>(height));
    return image;
  }
  static JobStream Stream(const TestImage& image, const std::string& title, bool end) {
    JobStream stream;
    stream.Header(image.width, image.height, image.dpd, 360, 1, 1).Text('J', title);
    for (const auto& line : image.lines) {
      for (int c = 0; c < 8; ++c) {
        if (line[static_cast<size_t>(c)]) stream.Pixels(c, *line[static_cast<size_t>(c)]);
      }
      stream.LineEnd();
    }
    if (end) stream.End();
    return stream;
  }

  size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for (const char* disk : {"D", "E", "F"}) {
      const std::string path = Disk(disk) + "/" + folder;
      if (fs::exists(path)) count += std::distance(fs::directory_iterator(path), {});
    }
    return count;
  }

  std::string AllLogs() { return ProgramLogs(dir_.path()); }

  // Waits (bounded) until `done` holds.
  template <typename Done>
  static bool WaitUntil(Done done, int timeout_ms = 20000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (done()) return true;
      usleep(20000);
    }
    return done();
  }

  TempDir dir_;
};

TEST_F(ReceptionProgram, KillDuringReceptionLeavesNoTraceAndTheQueueLoadsIntact) {
  auto run = Start();
  {
    TcpClient rip;
    ASSERT_TRUE(rip.Connect(kSelf, kDataPort));
    ASSERT_TRUE(rip.Receive(32).has_value());
    ASSERT_TRUE(rip.Send(Stream(Image(40), "kept", true).bytes()));
    EXPECT_TRUE(rip.WaitClosed(20000));
  }
  // Recent is saved on disk 0 and mirrored on disk 1 once the job is in.
  const std::string database = Disk("D") + "/Source.db";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(database) && fs::file_size(database) == 40960; }))
      << AllLogs();
  EXPECT_EQ(fs::file_size(Disk("E") + "/Source.db"), 40960u);
  const size_t stored = FilesIn("data") + FilesIn("source");

  // A second job, cut in the middle by a kill while its lines arrive.
  TcpClient cut;
  ASSERT_TRUE(cut.Connect(kSelf, kDataPort));
  ASSERT_TRUE(cut.Receive(32).has_value());
  // Large enough that pieces of its data files are on the disks, written by their background
  // threads, while more lines wait to be stored.
  const TestImage big = MakeTestImage(40000, 2000, 1, 7);
  const Bytes partial = Stream(big, "cut", false).bytes();
  ASSERT_TRUE(cut.Send(Bytes(partial.begin(), partial.begin() + partial.size() / 2)));
  const auto receiving_bytes = [&] {
    uintmax_t bytes = 0;
    for (const char* disk : {"D", "E", "F"}) {
      const std::string path = Disk(disk) + "/receiving";
      if (!fs::exists(path)) continue;
      for (const auto& entry : fs::directory_iterator(path)) bytes += entry.file_size();
    }
    return bytes;
  };
  ASSERT_TRUE(WaitUntil([&] { return receiving_bytes() >= (uintmax_t{2} << 20); }))
      << receiving_bytes();
  run->Signal(SIGKILL);
  run->WaitExit(10000);
  cut.Close();
  EXPECT_GT(FilesIn("receiving"), 0u);

  run = Start();
  EXPECT_EQ(FilesIn("receiving"), 0u);
  EXPECT_EQ(FilesIn("data") + FilesIn("source"), stored);
  EXPECT_EQ(fs::file_size(database), 40960u);
  run->Signal(SIGTERM);
  EXPECT_EQ(run->WaitExit(20000).value_or(-100), 0);
  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("SourceQ_Load: end (1 items)"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("entries failed"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Error #200"), std::string::npos) << logs;
}

// The sender a RIP's operator runs hears whether the program took the job: the README's sample
// in a print mode the printer has is taken (exit code 0), one in a mode it lacks is refused at
// its first line (exit code 1 and why), whatever the size of the job.
TEST_F(ReceptionProgram, RipSendTellsATakenJobFromARefusedOne) {
  auto run = Start();
  const std::string sample = std::string(VELLORA_SOURCE_DIR) + "/data/samples/flowers.png";
  const struct {
    std::string mode;
    std::string image;
    int exit_code;
  } cases[] = {
      {"-mode:1,0,1", sample, 0},
      {"-mode:9,0,9", sample, 1},
      {"-mode:9,0,9", "pattern:blank", 1},  // small enough to sit in the socket buffers whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.image);
    ProgramRun sender(StageDir() + "/rip-send", {"-res:360", "-drops:1", "-levels:1", c.mode,
                                                 "-size:300,20", kSelf, c.image});
    ASSERT_TRUE(sender.started());
    EXPECT_EQ(sender.WaitExit(60000), std::optional<int>(c.exit_code)) << sender.output();
    if (c.exit_code != 0) {
      EXPECT_NE(sender.output().find("the job was refused"), std::string::npos)
          << sender.output();
    }
  }
  run->Signal(SIGTERM);
  EXPECT_EQ(run->WaitExit(20000).value_or(-100), 0);
  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("CreateFiles: invalid print mode"), std::string::npos) << logs;
}

}  // namespace
}  // namespace vellora::testing
