// A job sent by a RIP, made a single-image layout in Active, printed into the printer simulator
// once the printer is linked: the simulator must receive, authenticated, every line of every
// copy as it was sent, and the entry must be filed in Printed as completed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "integration/net_client.h"
#include "integration/printed_planes.h"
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

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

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
    program_ = std::make_unique<ProgramRun>(StageDir() + "/vellora",
                                            TestProgramArguments(dir_.path(), kPrinter, kSelf));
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

  // A RIP sends a job in the simulator's first print mode (600 dpi, 4 drops, selectors 1 and
  // 4); then, with the program stopped, its single-image layout of two copies is put in Active
  // in state play. Returns the image's name.
  std::string PrepareActiveJob(const TestImage& image, int copies = 2) {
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
      EXPECT_TRUE(rip.Connect(kSelf, 9100));
      EXPECT_TRUE(rip.Receive(32).has_value());
      EXPECT_TRUE(rip.Send(stream.bytes()));
      EXPECT_TRUE(rip.WaitClosed(20000));
    }
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Disk("D") + "/Source.db"); }))
        << ProgramLogs(dir_.path());
    StopProgram();
    std::string name;
    for (const auto& entry : fs::directory_iterator(Disk("D") + "/source")) {
      name = entry.path().stem().string();
    }
    EXPECT_FALSE(name.empty());

    layout::LayoutJob layout;
    layout.name = "1-1";
    layout.title = "roses layout";
    layout.print_mode = SimulatorMode();
    EXPECT_NE(layout.print_mode[0], 0);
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
    const std::string record(reinterpret_cast<const char*>(&entry), sizeof entry);
    for (const char* disk : {"D", "E"}) {
      Spit(Disk(disk) + "/layout/1-1.layout", layout::EncodeLayoutFile(layout));
      Spit(Disk(disk) + "/Out_Active.db", record);
    }
    return name;
  }

  // Starts the program and links the printer: the job in Active prints.
  void StartPrinting() {
    StartProgram();
    // The control link comes up a moment after the ports open.
    ASSERT_TRUE(WaitUntil([&] { return sim_->Command("linkstate 2") == "ok"; }))
        << sim_->Output();
  }

  // The entries of a job list file, in file order.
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

  void ExpectPlanes(const TestImage& image, int lines) {
    ExpectPrintedPlanes(dir_.File("printed"), 1, image, lines);
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
};

// The whole way, and again with a data disk of the array missing: the same lines print.
TEST_F(PrintProgram, ReceivedJobPrintsEveryLineOfEveryCopyAndIsFiledAsCompleted) {
  const TestImage image = MakeTestImage(999, 37, 4, 5);
  PrepareActiveJob(image);
  for (bool disk_lost : {false, true}) {
    SCOPED_TRACE(disk_lost ? "data disk E missing" : "whole array");
    if (disk_lost) {
      fs::rename(dir_.File("drives/E"), dir_.File("lost-E"));
      fs::remove_all(dir_.File("printed"));
      fs::create_directories(dir_.File("printed"));
      // The same job in Active again.
      const std::string printed = Slurp(Disk("D") + "/Out_Printed.db");
      queues::JobEntry entry;
      std::memcpy(&entry, printed.data(), sizeof entry);
      entry.state = static_cast<uint8_t>(queues::JobState::kPlay);
      Spit(Disk("D") + "/Out_Active.db", std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
      fs::remove(Disk("D") + "/Out_Printed.db");
      sim_.reset();  // a fresh simulator numbers its jobs from 1 again
      sim_ = std::make_unique<PrinterSimRun>(std::vector<std::string>{
          std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1",
          "-out:" + dir_.File("printed")});
      ASSERT_TRUE(sim_->ready()) << sim_->Output();
    }
    StartPrinting();
    ASSERT_TRUE(sim_->WaitForEvent("data: XA digest ok", 20000)) << sim_->Output();
    const int lines = 2 * image.height;
    ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after " + std::to_string(lines) + " lines,",
                                          30000))
        << sim_->Output();
    ASSERT_TRUE(WaitUntil([&] { return States("Out_Printed.db").size() == 1; }))
        << ProgramLogs(dir_.path());
    StopProgram();
    ExpectPlanes(image, lines);
    const std::string printed = Slurp(Disk("D") + "/Out_Printed.db");
    queues::JobEntry filed;
    std::memcpy(&filed, printed.data(), sizeof filed);
    EXPECT_EQ(filed.state, static_cast<uint8_t>(queues::JobState::kCompleted));
    EXPECT_EQ(filed.copies, 2);
    EXPECT_GT(filed.time, 0);
    EXPECT_GE(filed.end_time, filed.time);
    EXPECT_TRUE(States("Out_Active.db").empty());
    // Every step logged, once per print so far.
    const std::string logs = ProgramLogs(dir_.path());
    for (const std::string line : {"Start new print", "Print: printer ready to start",
                                   "Print: init job", "Printing simple_image layout",
                                   "Sending copy 1 of 2", "Sending copy 2 of 2",
                                   "Print end (completed)"}) {
      EXPECT_EQ(Count(logs, line), disk_lost ? 2u : 1u) << line << "\n" << logs;
    }
    // The job left in Active was printed by the start-up page leaving for the main page.
    EXPECT_EQ(Count(logs, "Panel: MainPage"), disk_lost ? 2u : 1u) << logs;
  }
}

// The printer cuts the job: aborted, kept in Active, a copy in Printed. The job is large enough
// (about 50 MB over its copies) that the program is still sending when the printer goes.
TEST_F(PrintProgram, APrinterThatDropsTheConnectionLeavesTheJobAbortedInActive) {
  const TestImage image = MakeTestImage(16000, 100, 4, 6);
  PrepareActiveJob(image, 10);
  ASSERT_EQ(sim_->Command("cut 20"), "ok");
  StartPrinting();
  ASSERT_TRUE(sim_->WaitForEvent("data: cut after 20 lines", 20000)) << sim_->Output();
  ASSERT_TRUE(WaitUntil([&] { return States("Out_Printed.db").size() == 1; }))
      << ProgramLogs(dir_.path());
  StopProgram();
  EXPECT_EQ(States("Out_Active.db"), std::vector<int>{8});
  EXPECT_EQ(States("Out_Printed.db"), std::vector<int>{8});
  EXPECT_NE(ProgramLogs(dir_.path()).find("Print end (not completed)"), std::string::npos);
}

// The image went away after the layout was made: nothing is sent and the job stays to play.
TEST_F(PrintProgram, AMissingImageKeepsTheJobInActive) {
  const TestImage image = MakeTestImage(64, 5, 4, 7);
  const std::string name = PrepareActiveJob(image);
  for (const char* disk : {"D", "E", "F"}) {
    fs::remove(Disk(disk) + "/source/" + name + ".image");
    fs::remove(Disk(disk) + "/data/" + name + ".data");
  }
  StartPrinting();
  // The print gives up at once; the log file has it within a tick of the log's writer.
  ASSERT_TRUE(WaitUntil([&] {
    return ProgramLogs(dir_.path()).find("LoadLayoutImages: cannot open") != std::string::npos;
  })) << ProgramLogs(dir_.path());
  StopProgram();
  const std::string logs = ProgramLogs(dir_.path());
  EXPECT_NE(logs.find("Start new print"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Print: init job"), std::string::npos) << logs;
  EXPECT_EQ(States("Out_Active.db"), std::vector<int>{1});
  EXPECT_TRUE(States("Out_Printed.db").empty());
  EXPECT_EQ(sim_->Output().find("data: XA"), std::string::npos) << "nothing may reach the printer";
}

// A printer that gives up on a job near its end, while the rest of the job still fits in the
// socket buffers: every send succeeds, yet the job must not be filed as completed. It stays in
// Active as aborted from the printer, and prints whole once it is played again.
TEST_F(PrintProgram, APrinterThatGivesUpNearTheEndLeavesTheJobToPrintAgain) {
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
