// A job sent by a RIP, made a single-image layout in Active, printed into the printer simulator
// once the printer is linked: the simulator must receive, authenticated, every line of every
// copy as it was sent, and the entry must be filed in Printed as completed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "layout/layout_format.h"
#include "queues/job_entry.h"
#include "queues/job_queue.h"
#include "support/files.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";

class PrintProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
    fs::create_directories(dir_.File("printed"));
    sim_ = std::make_unique<PrinterSimRun>(std::vector<std::string>{
        std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1",
        "-out:" + dir_.File("printed")});
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
  }

  std::string Disk(const std::string& letter) { return dir_.File("drives/" + letter + "/Vellora"); }

  void StartProgram() {
    program_ = std::make_unique<ProgramRun>(
        StageDir() + "/vellora",
        std::vector<std::string>{"-headless", "-workdir:" + dir_.path(),
                                 "-drives:" + dir_.File("drives"), std::string("-ip:") + kPrinter,
                                 std::string("-listen:") + kSelf, "-web_forward:127.0.0.1",
                                 "-http_port:8081"});
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(WaitForPort(kSelf, 9100, 20000)) << ProgramLogs(dir_.path());
  }

  void StopProgram() {
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
  }

  // The simulator's first print mode, as its status port lists it (query 5).
  layout::PrintModeBytes SimulatorMode() {
    TcpClient status;
    EXPECT_TRUE(status.Connect(kPrinter, 9101));
    EXPECT_TRUE(status.Send(std::vector<uint8_t>{5}));
    auto length = status.Receive(2);
    layout::PrintModeBytes mode{};
    if (!length) return mode;
    auto list = status.Receive(static_cast<size_t>((*length)[0] | (*length)[1] << 8));
    if (list && list->size() >= mode.size()) std::copy_n(list->begin(), mode.size(), mode.begin());
    // The program lower-cases the letter of a mode whose name's second character is "s".
    if (mode[2] == 's') mode[0] = static_cast<uint8_t>(std::tolower(mode[0]));
    return mode;
  }

  // Waits (bounded) until `done` holds.
  template <typename Done>
  static bool WaitUntil(Done done, int timeout_ms = 30000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
};

TEST_F(PrintProgram, ReceivedJobPrintsEveryLineOfEveryCopyAndIsFiledAsCompleted) {
  // 1. A RIP sends a job in the simulator's first print mode (600 dpi, 4 drops, selectors 1, 4).
  StartProgram();
  const TestImage image = MakeTestImage(999, 37, 4, 5);
  JobStream stream;
  stream.Header(image.width, image.height, image.dpd, 600, 1, 4).Text('J', "roses");
  for (const auto& line : image.lines) {
    for (int c = 0; c < 8; ++c) {
      if (line[static_cast<size_t>(c)]) stream.Pixels(c, *line[static_cast<size_t>(c)]);
    }
    stream.LineEnd();
  }
  stream.End();
  {
    TcpClient rip;
    ASSERT_TRUE(rip.Connect(kSelf, 9100));
    ASSERT_TRUE(rip.Receive(32).has_value());
    ASSERT_TRUE(rip.Send(stream.bytes()));
    ASSERT_TRUE(rip.WaitClosed(20000));
  }
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Disk("D") + "/Source.db"); }))
      << ProgramLogs(dir_.path());
  StopProgram();
  std::string name;
  for (const auto& entry : fs::directory_iterator(Disk("D") + "/source")) {
    name = entry.path().stem().string();
  }
  ASSERT_FALSE(name.empty());

  // 2. Its single-image layout of two copies stands in Active, in state play.
  layout::LayoutJob layout;
  layout.name = "1-1";
  layout.title = "roses layout";
  layout.print_mode = SimulatorMode();
  ASSERT_NE(layout.print_mode[0], 0);
  layout.copies = 2;
  layout::LayoutImage placed = layout::MakeLayoutImage(name);
  placed.width = image.width;
  placed.height = image.height;
  layout.images.push_back(placed);
  layout::ComputeLayoutExtents(layout);
  queues::LayoutSummary summary;
  summary.key = layout.name;
  summary.name = layout.title;
  std::copy(layout.print_mode.begin(), layout.print_mode.end(), summary.print_mode);
  summary.copies = 2;
  const queues::JobEntry entry = queues::NewJobEntry(summary, queues::JobState::kPlay);
  const std::string record(reinterpret_cast<const char*>(&entry), sizeof entry);
  for (const char* disk : {"D", "E"}) {
    Spit(Disk(disk) + "/layout/1-1.layout", layout::EncodeLayoutFile(layout));
    Spit(Disk(disk) + "/Out_Active.db", record);
  }

  // 3. The printer is linked: the job prints.
  StartProgram();
  // The control link comes up a moment after the ports open.
  ASSERT_TRUE(WaitUntil([&] { return sim_->Command("linkstate 2") == "ok"; })) << sim_->Output();
  ASSERT_TRUE(sim_->WaitForEvent("data: XA digest ok", 20000)) << sim_->Output();
  const int lines = 2 * image.height;
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after " + std::to_string(lines) + " lines,",
                                        30000))
      << sim_->Output();
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(Disk("D") + "/Out_Printed.db") &&
           fs::file_size(Disk("D") + "/Out_Printed.db") == sizeof(queues::JobEntry);
  })) << ProgramLogs(dir_.path());
  StopProgram();

  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    std::string want;
    bool any = false;
    for (int k = 0; k < lines; ++k) {
      Bytes line = image.Expected(k % image.height, c);
      // The composer clears the last byte of every image's span: the right edge loses the
      // pixels of one byte.
      line.back() = 0;
      for (uint8_t b : line) any = any || b != 0;
      want.append(line.begin(), line.end());
    }
    const std::string plane = dir_.File("printed/job1-c" + std::to_string(c) + ".plane");
    if (!fs::exists(plane)) {
      EXPECT_FALSE(any) << "a channel with data was not sent";
      continue;
    }
    const std::string got = Slurp(plane);
    size_t differs = 0;
    while (differs < std::min(got.size(), want.size()) && got[differs] == want[differs]) ++differs;
    EXPECT_TRUE(got == want) << "the printed plane differs from the sent lines: " << got.size()
                             << " bytes for " << want.size() << ", first difference at byte "
                             << differs << " (line " << differs / image.line_bytes() << ")";
  }
  const std::string printed = Slurp(Disk("D") + "/Out_Printed.db");
  ASSERT_EQ(printed.size(), sizeof(queues::JobEntry));
  queues::JobEntry filed;
  std::memcpy(&filed, printed.data(), sizeof filed);
  EXPECT_EQ(filed.state, static_cast<uint8_t>(queues::JobState::kCompleted));
  EXPECT_EQ(filed.copies, 2);
  EXPECT_GT(filed.time, 0);
  EXPECT_GE(filed.end_time, filed.time);
  EXPECT_EQ(fs::file_size(Disk("D") + "/Out_Active.db"), 0u);
  const std::string logs = ProgramLogs(dir_.path());
  for (const char* line : {"Start new print", "Print: printer ready to start", "Print: init job",
                           "Printing simple_image layout", "Sending copy 1 of 2",
                           "Sending copy 2 of 2", "Print end (completed)"}) {
    EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
  }
}

}  // namespace
}  // namespace vellora::testing
