// A printer that gives up on a job near its end, while the rest of the job still fits in the
// socket buffers: every send succeeds, yet the job must not be filed as completed. It stays in
// Active as aborted from the printer, and prints whole once it is played again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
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

class PrintEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
    sim_ = std::make_unique<PrinterSimRun>(std::vector<std::string>{
        std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1"});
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

  template <typename Done>
  static bool WaitUntil(Done done, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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

  // A RIP sends a job in the simulator's first print mode; with the program stopped, its
  // single-image layout is put in Active in state play.
  void PrepareActiveJob(const TestImage& image, int copies) {
    StartProgram();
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

    layout::LayoutJob layout;
    layout.name = "1-1";
    layout.title = "roses layout";
    layout.print_mode = SimulatorMode();
    ASSERT_NE(layout.print_mode[0], 0);
    layout.copies = copies;
    layout::LayoutImage placed = layout::MakeLayoutImage(name);
    placed.width = image.width;
    placed.height = image.height;
    layout.images.push_back(placed);
    layout::ComputeLayoutExtents(layout);
    queues::LayoutSummary summary;
    summary.key = layout.name;
    summary.name = layout.title;
    std::copy(layout.print_mode.begin(), layout.print_mode.end(), summary.print_mode);
    summary.copies = copies;
    const queues::JobEntry entry = queues::NewJobEntry(summary, queues::JobState::kPlay);
    for (const char* disk : {"D", "E"}) {
      Spit(Disk(disk) + "/layout/1-1.layout", layout::EncodeLayoutFile(layout));
      Spit(Disk(disk) + "/Out_Active.db",
           std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
    }
  }

  // Starts the program and links the printer: the job in Active prints.
  void StartPrinting() {
    StartProgram();
    // The control link comes up a moment after the ports open.
    ASSERT_TRUE(WaitUntil([&] { return sim_->Command("linkstate 2") == "ok"; }))
        << sim_->Output();
  }

  std::vector<queues::JobEntry> Entries(const std::string& file) {
    std::vector<queues::JobEntry> entries;
    const std::string bytes = Slurp(Disk("D") + "/" + file);
    for (size_t at = 0; at + sizeof(queues::JobEntry) <= bytes.size();
         at += sizeof(queues::JobEntry)) {
      queues::JobEntry entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      entries.push_back(entry);
    }
    return entries;
  }

  std::vector<int> States(const std::string& file) {
    std::vector<int> states;
    for (const auto& entry : Entries(file)) states.push_back(entry.state);
    return states;
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
};

TEST_F(PrintEnd, APrinterThatGivesUpNearTheEndLeavesTheJobToPrintAgain) {
  // Two copies of 37 lines of about 2 kB each: the last 10 kB are a few lines and XE.
  const TestImage image = MakeTestImage(999, 37, 4, 5);
  PrepareActiveJob(image, 2);
  ASSERT_EQ(sim_->Command("close_early 10000"), "ok");
  StartPrinting();
  ASSERT_TRUE(sim_->run().WaitForOutput("data: closed early after", 30000)) << sim_->Output();
  ASSERT_TRUE(WaitUntil([&] { return States("Out_Printed.db").size() == 1; }))
      << ProgramLogs(dir_.path());
  StopProgram();
  // Every line was handed to the system: the sending itself ended as complete.
  const std::string logs = ProgramLogs(dir_.path());
  EXPECT_NE(logs.find("Print end (completed)"), std::string::npos) << logs;
  EXPECT_NE(logs.find("(not completed)"), std::string::npos) << logs;
  EXPECT_EQ(States("Out_Active.db"), std::vector<int>{8});
  EXPECT_EQ(States("Out_Printed.db"), std::vector<int>{8});

  // Played again with a printer that keeps to the end: printed whole and filed as completed.
  ASSERT_EQ(sim_->Command("close_early off"), "ok");
  queues::JobEntry entry = Entries("Out_Active.db").at(0);
  entry.state = static_cast<uint8_t>(queues::JobState::kPlay);
  for (const char* disk : {"D", "E"}) {
    Spit(Disk(disk) + "/Out_Active.db",
         std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
  }
  StartPrinting();
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after 74 lines,", 30000)) << sim_->Output();
  ASSERT_TRUE(WaitUntil([&] { return States("Out_Printed.db").size() == 2; }))
      << ProgramLogs(dir_.path());
  StopProgram();
  EXPECT_TRUE(States("Out_Active.db").empty());
  EXPECT_EQ(States("Out_Printed.db"), (std::vector<int>{8, 7}));
}

}  // namespace
}  // namespace vellora::testing
