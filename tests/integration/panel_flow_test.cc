// The operator's whole job at the panel of the running program, by touches through the remote
// view only (down, move, up): two jobs arrive from RIPs; one dragged onto the job list prints at
// once; the other dragged into the layout prints with the print button, line for line as it
// was sent; a layout queued suspended is swiped into the trashcan and restored from it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/accounts.h"
#include "integration/net_client.h"
#include "integration/printed_planes.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "integration/remote_touch.h"
#include "panel/touch_dispatch.h"
#include "queues/job_entry.h"
#include "queues/job_queue.h"
#include "queues/queue_record.h"
#include "support/files.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/msgbox.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";
constexpr int kWebPort = 8081;

// The main page on the 1920 x 1080 panel: cells 79 x 59, margins 12 and 9, frames 3 inside.
const std::array<gfx::Rect, kTouchAreaCount> kAreas = MainPageTouchAreas(79, 59, 12, 9, 3);
gfx::Rect Area(int area) { return kAreas[static_cast<size_t>(area - 1)]; }
TouchPoint Centre(const gfx::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
// A button of the main page's bottom row, by its column.
TouchPoint BottomButton(int column) { return {12 + column * 79 + 39, 9 + 17 * 59 + 29}; }
constexpr int kPrintColumn = 6;
constexpr int kPrintSuspendedColumn = 7;
constexpr int kNestColumn = 14;

// Large icons, the views' first mode: rows of 106 pixels from the list's top.
constexpr int kRow = 106;
// The job view's list starts under its tab strip of four tabs.
constexpr int kTabStrip = 54;

class PanelFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
    fs::create_directories(dir_.File("printed"));
    AccountStore accounts(dir_.path());
    ASSERT_EQ(accounts.CreateAccount(AccountList::kAdmins, kRemoteUser, kRemotePassword, kRemotePassword, 4),
              kAccountCreated);
    sim_ = std::make_unique<PrinterSimRun>(std::vector<std::string>{
        std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1",
        "-out:" + dir_.File("printed")});
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
    program_ = std::make_unique<ProgramRun>(
        StageDir() + "/vellora", TestProgramArguments(dir_.path(), kPrinter, kSelf, kWebPort));
    ASSERT_TRUE(program_->started());
    ASSERT_TRUE(WaitForPort(kSelf, kWebPort, 20000)) << Logs();
    ASSERT_TRUE(WaitFor([&] { return sim_->Command("linkstate 2") == "ok"; })) << sim_->Output();
    ASSERT_TRUE(WaitFor([&] { return Logs().find("Panel: MainPage") != std::string::npos; }))
        << Logs();
  }

  void TearDown() override {
    if (!program_) return;
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
  }

  std::string Disk(const std::string& letter) { return dir_.File("drives/" + letter + "/Vellora"); }
  std::string Logs() { return ProgramLogs(dir_.path()); }

  // Records of a queue list file on the first disk.
  size_t Records(const std::string& file, size_t record_size) {
    const std::string path = Disk("D") + "/" + file;
    return fs::exists(path) ? fs::file_size(path) / record_size : 0;
  }
  size_t Sources() { return Records("Source.db", sizeof(queues::QueueRecord)); }
  size_t Jobs(const std::string& file) { return Records(file, sizeof(queues::JobEntry)); }
  std::vector<int> States(const std::string& file) {
    std::vector<int> states;
    const std::string bytes = Slurp(Disk("D") + "/" + file);
    for (size_t at = 0; at + sizeof(queues::JobEntry) <= bytes.size();
         at += sizeof(queues::JobEntry)) {
      states.push_back(reinterpret_cast<const queues::JobEntry*>(bytes.data() + at)->state);
    }
    return states;
  }

  // Taps "<Yes>" of the confirmation that opened where the finger last was.
  void Confirm(TouchPoint last) {
    const MsgboxLayout box =
        LayoutMsgbox(PanelGeometry{}, ConfirmFrame(), true, last, 2);
    const gfx::Rect yes = box.buttons.at(1);
    ASSERT_TRUE(touch_.Tap(yes.x + yes.width / 2, yes.y + yes.height / 2));
  }
  static gfx::Size ConfirmFrame() {
    const std::string png = Slurp(StageDir() + "/Skins/Default/TQF/Confirm_frame.png");
    auto be32 = [&](size_t at) {
      return static_cast<int>(static_cast<uint8_t>(png[at]) << 24 |
                              static_cast<uint8_t>(png[at + 1]) << 16 |
                              static_cast<uint8_t>(png[at + 2]) << 8 |
                              static_cast<uint8_t>(png[at + 3]));
    };
    return png.size() < 24 ? gfx::Size{} : gfx::Size{be32(16), be32(20)};
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
  RemoteTouch touch_{kSelf, kWebPort, kRemoteCredentials};
};

TEST_F(PanelFlow, JobsAreDraggedPrintedTrashedAndRestoredByTouch) {
  // Two RIPs' jobs: "roses" in the simulator's first print mode, then one from rip-send.
  const TestImage roses = MakeTestImage(999, 37, 4, 5);
  {
    TcpClient rip;
    ASSERT_TRUE(rip.Connect(kSelf, 9100));
    ASSERT_TRUE(rip.Receive(32).has_value());
    ASSERT_TRUE(rip.Send(roses.Stream("roses", 600, 1, 4).bytes()));
    ASSERT_TRUE(rip.WaitClosed(20000));
  }
  ASSERT_TRUE(WaitFor([&] { return Sources() == 1; })) << Logs();
  ProgramRun sender(StageDir() + "/rip-send", {"-title:tulips", "-res:360", "-drops:2",
                                               "-levels:1,2", "-mode:1,0,1", "-size:300,20", kSelf,
                                               "pattern:tone"});
  ASSERT_EQ(sender.WaitExit(60000), std::optional<int>(0)) << sender.output();
  ASSERT_TRUE(WaitFor([&] { return Sources() == 2; })) << Logs();

  const gfx::Rect sources = Area(kAreaSourceList);
  const gfx::Rect jobs = Area(kAreaJobList);
  const gfx::Rect layout = Area(kAreaLayout);
  auto source_row = [&](int row) { return sources.y + row * kRow + kRow / 2; };
  auto job_row = [&](int row) { return jobs.y + kTabStrip + row * kRow + kRow / 2; };

  // The tulips swiped left off the source list and dropped on the job list: a single-image
  // layout to play, printed at once.
  const TouchPoint on_jobs = Centre(jobs);
  ASSERT_TRUE(touch_.Drag(sources.x + 300, source_row(1), on_jobs.x, on_jobs.y));
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after 20 lines,", 60000))
      << sim_->Output() << Logs();
  ASSERT_TRUE(WaitFor([&] { return Jobs("Out_Printed.db") == 1; })) << Logs();

  // The roses dragged into the layout, nested and printed with the print button: every line as
  // sent.
  const TouchPoint on_layout = Centre(layout);
  ASSERT_TRUE(touch_.Drag(sources.x + 300, source_row(0), on_layout.x, on_layout.y));
  ASSERT_TRUE(WaitFor([&] { return Logs().find("Layout add new image") != std::string::npos; }))
      << Logs();
  const TouchPoint nest = BottomButton(kNestColumn);
  ASSERT_TRUE(touch_.Tap(nest.x, nest.y));
  const TouchPoint print = BottomButton(kPrintColumn);
  ASSERT_TRUE(touch_.Tap(print.x, print.y));
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after 37 lines,", 60000))
      << sim_->Output() << Logs();
  ASSERT_TRUE(WaitFor([&] { return Jobs("Out_Printed.db") == 2; })) << Logs();
  ExpectPrintedPlanes(dir_.File("printed"), 2, roses, 37);
  EXPECT_EQ(States("Out_Printed.db"),
            (std::vector<int>{static_cast<int>(queues::JobState::kCompleted),
                              static_cast<int>(queues::JobState::kCompleted)}));

  // The layout queued suspended, swiped right in Queued: the far button is the trashcan.
  const TouchPoint suspended = BottomButton(kPrintSuspendedColumn);
  ASSERT_TRUE(touch_.Tap(suspended.x, suspended.y));
  ASSERT_TRUE(WaitFor([&] { return Jobs("Out.db") == 1; })) << Logs();
  ASSERT_TRUE(touch_.Drag(jobs.x + 20, job_row(0), jobs.x + 20 + 200, job_row(0)));
  const TouchPoint trash{jobs.x + 40, job_row(0)};
  ASSERT_TRUE(touch_.Tap(trash.x, trash.y));
  Confirm(trash);
  ASSERT_TRUE(WaitFor([&] { return Jobs("Out_Trash.db") == 1 && Jobs("Out.db") == 0; }))
      << Logs();

  // The Trashcan tab, the entry swiped left: its far button (at the edge) restores it
  // suspended.
  ASSERT_TRUE(touch_.Tap(jobs.x + 3 * 110 + 55, jobs.y + 26));
  const int right = jobs.x + jobs.width;
  ASSERT_TRUE(touch_.Drag(right - 60, job_row(0), right - 60 - 200, job_row(0)));
  const TouchPoint restore{right - 40, job_row(0)};
  ASSERT_TRUE(touch_.Tap(restore.x, restore.y));
  ASSERT_TRUE(WaitFor([&] { return Jobs("Out_Trash.db") == 0 && Jobs("Out.db") == 1; }))
      << Logs();
  EXPECT_EQ(States("Out.db"), std::vector<int>{static_cast<int>(queues::JobState::kPause)});
}

}  // namespace
}  // namespace vellora::testing
