// The maintenance menu of the running program, driven by touches through the remote view: a
// double tap on the disk information bar opens it; every item answered no leaves the queue files
// as they were, answered yes does its work on them; "Exit to shell" answered yes ends the
// program with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/accounts.h"
#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "integration/remote_touch.h"
#include "queues/job_entry.h"
#include "queues/job_queue.h"
#include "queues/source_image.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/msgbox.h"
#include "ui/popup.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";
constexpr int kWebPort = 8081;

// The disk information bar: 18.1 columns in on the last row, 5.9 columns wide (cells 79 x 59,
// margins 12 and 9).
constexpr gfx::Rect kDiskBar{12 + 1429, 9 + 17 * 59, 466, 59};

// The centre of item `index` (0-based) of the maintenance menu: ten rows under a title, opened
// above the bar (there is no room below it), at its left edge and at least as wide.
TouchPoint MenuItem(int index) {
  const int height = TQFpopup::kTitleHeight + 10 * TQFpopup::kRowHeight;
  const int top = kDiskBar.y - height + TQFpopup::kTitleHeight;
  return {kDiskBar.x + 100, top + index * TQFpopup::kRowHeight + TQFpopup::kRowHeight / 2};
}

// The size of a PNG picture, from its header.
gfx::Size PngSize(const std::string& path) {
  const std::string bytes = Slurp(path);
  if (bytes.size() < 24) return {};
  auto be32 = [&](size_t at) {
    return static_cast<int>(
        static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
        static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

class MaintenanceMenuProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
    AccountStore accounts(dir_.path());
    ASSERT_EQ(accounts.CreateAccount(AccountList::kAdmins, kRemoteUser, kRemotePassword, kRemotePassword, 4),
              kAccountCreated);
    sim_ = std::make_unique<PrinterSimRun>(
        std::vector<std::string>{std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1"});
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
  }

  std::string Disk(const std::string& letter) { return dir_.File("drives/" + letter + "/Vellora"); }

  // Starts the program, links the printer and waits for the main page.
  void StartProgram() {
    program_ = std::make_unique<ProgramRun>(
        StageDir() + "/vellora", TestProgramArguments(dir_.path(), kPrinter, kSelf, kWebPort));
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(WaitForPort(kSelf, kWebPort, 20000)) << ProgramLogs(dir_.path());
    ASSERT_TRUE(WaitFor([&] { return sim_->Command("linkstate 2") == "ok"; })) << sim_->Output();
    ASSERT_TRUE(WaitLogged("Panel: MainPage")) << ProgramLogs(dir_.path());
  }

  bool WaitLogged(const std::string& text) {
    return WaitFor([&] { return ProgramLogs(dir_.path()).find(text) != std::string::npos; });
  }

  bool Tap(TouchPoint at) { return touch_.Tap(at.x, at.y); }

  // Opens the menu: a double tap on the bar, once more when the two taps came too far apart
  // for a double tap (the menu then did not open, so the taps changed nothing).
  void OpenMenu() {
    const TouchPoint bar{kDiskBar.x + 100, kDiskBar.y + kDiskBar.height / 2};
    for (int attempt = 0; attempt < 5; ++attempt) {
      ASSERT_TRUE(Tap(bar) && Tap(bar));
      if (WaitFor([&] { return Count("Maintenance menu") > opened_; },
                  std::chrono::milliseconds(5000))) {
        ++opened_;
        return;
      }
    }
    FAIL() << "the maintenance menu did not open\n" << ProgramLogs(dir_.path());
  }

  // Chooses item `index` and answers each of its `questions` yes, or the first one no.
  void ChooseAndAnswer(int index, int questions, bool yes) {
    OpenMenu();
    TouchPoint last = MenuItem(index);
    ASSERT_TRUE(Tap(last));
    const gfx::Size frame = PngSize(StageDir() + "/Skins/Default/TQF/Confirm_frame.png");
    for (int q = 0; q < questions; ++q) {
      // The box opens where the finger last was; "<No>" is its first button, "<Yes>" its second.
      const MsgboxLayout box = LayoutMsgbox(PanelGeometry{}, frame, true, last, 2);
      const gfx::Rect button = box.buttons.at(yes ? 1 : 0);
      last = {button.x + button.width / 2, button.y + button.height / 2};
      ASSERT_TRUE(Tap(last));
      if (!yes) return;
    }
  }
  void ChooseAndConfirm(int index, int questions) { ChooseAndAnswer(index, questions, true); }

  size_t Count(const std::string& text) {
    const std::string logs = ProgramLogs(dir_.path());
    size_t count = 0;
    for (size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
  size_t opened_ = 0;
  RemoteTouch touch_{kSelf, kWebPort, kRemoteCredentials};
};

TEST_F(MaintenanceMenuProgram, ExitToShellAnsweredYesEndsWithExitCodeZero) {
  StartProgram();
  ChooseAndConfirm(9, 1);
  EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0) << ProgramLogs(dir_.path());
  EXPECT_TRUE(WaitLogged("Maintenance: Exit to shell"));
}

TEST_F(MaintenanceMenuProgram, ExitToShellAnsweredNoKeepsTheProgramRunning) {
  StartProgram();
  ChooseAndAnswer(9, 1, false);
  // The menu opens again: the question was answered and the program goes on.
  OpenMenu();
  EXPECT_EQ(program_->WaitExit(0), std::nullopt);
  EXPECT_EQ(Count("Maintenance: Exit to shell"), 0u);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
}

// Every item that works on the queue files, answered no and then yes, on a list file that holds
// one entry whose files are gone: no leaves the file as it was, yes empties it.
TEST_F(MaintenanceMenuProgram, EachItemAnsweredNoChangesNothingAndYesDoesItsWork) {
  const auto job_record = [] {
    queues::LayoutSummary summary;
    summary.key = "gone-1";
    summary.name = "gone";
    const queues::JobEntry entry = queues::NewJobEntry(summary, queues::JobState::kPause);
    return std::string(reinterpret_cast<const char*>(&entry), sizeof entry);
  };
  const auto source_record = [] {
    storage::JobHeader header{};
    header.width = 100;
    header.height = 10;
    uint8_t mode[52] = {'A'};
    const queues::QueueRecord record =
        queues::ToRecord(queues::NewSourceImage("gone-2", header, mode, "", 1781000000));
    return std::string(reinterpret_cast<const char*>(record.bytes), sizeof record.bytes);
  };
  const struct {
    int item;       // 0-based row of the menu
    int questions;  // asked before the work starts
    const char* list;
    bool source;    // the list holds source images, else layout jobs
    const char* logged;
  } cases[] = {
      {0, 0, "Source_Trash.db", true, "Maintenance: Empty 'Source images' trashcan"},
      {1, 0, "Out_Trash.db", false, "Maintenance: Empty 'Job queue' trashcan"},
      {3, 2, "Source_Trash.db", true, "Rebuilding Image Dbase..."},
      {4, 2, "Out_Trash.db", false, "Rebuilding Layout Dbase..."},
      {6, 1, "Source.db", true, "Maintenance: Purge invalid 'Source images'"},
      {7, 1, "Out.db", false, "Purging Images..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::string record = c.source ? source_record() : job_record();
    for (const char* disk : {"D", "E"}) Spit(Disk(disk) + "/" + c.list, record);
    opened_ = 0;
    StartProgram();
    if (c.questions > 0) {
      ChooseAndAnswer(c.item, c.questions, false);
    } else {
      // Nothing is asked: the menu left without a choice is the no.
      OpenMenu();
      ASSERT_TRUE(Tap({960, 300}));
    }
    OpenMenu();  // the answer was taken
    EXPECT_EQ(Slurp(Disk("D") + "/" + c.list).size(), record.size()) << ProgramLogs(dir_.path());
    ASSERT_TRUE(Tap({960, 300}));
    ChooseAndConfirm(c.item, c.questions);
    EXPECT_TRUE(WaitLogged(c.logged)) << ProgramLogs(dir_.path());
    EXPECT_TRUE(WaitFor([&] { return Slurp(Disk("D") + "/" + c.list).empty(); }))
        << ProgramLogs(dir_.path());
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
    fs::remove_all(dir_.File("Logs"));
  }
}

TEST_F(MaintenanceMenuProgram, APurgeAnsweredYesRemovesTheJobWhoseLayoutIsGone) {
  queues::LayoutSummary summary;
  summary.key = "gone-1";
  summary.name = "gone";
  const queues::JobEntry entry = queues::NewJobEntry(summary, queues::JobState::kPause);
  const std::string record(reinterpret_cast<const char*>(&entry), sizeof entry);
  for (const char* disk : {"D", "E"}) Spit(Disk(disk) + "/Out.db", record);
  StartProgram();
  ChooseAndConfirm(7, 1);
  ASSERT_TRUE(WaitLogged("Purging Images...")) << ProgramLogs(dir_.path());
  ASSERT_TRUE(WaitFor([&] { return Slurp(Disk("D") + "/Out.db").empty(); }))
      << ProgramLogs(dir_.path());
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
}

}  // namespace
}  // namespace vellora::testing
