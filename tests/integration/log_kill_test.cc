// The log file keeps up with the run: a program killed without warning (kill -9, a power cut,
// a hang ended by a watchdog) leaves in its log file all but its last half second, so that what
// happened before the end can still be read.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";

TEST(LogKill, AJobReceivedBeforeAKillHasItsEndInTheLogFile) {
  TempDir dir;
  for (const char* disk : {"D", "E", "F"}) {
    fs::create_directories(dir.File("drives/") + disk + "/Vellora");
  }
  PrinterSimRun sim({std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1"});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  ProgramRun program(StageDir() + "/vellora",
                     {"-headless", "-workdir:" + dir.path(), "-drives:" + dir.File("drives"),
                      std::string("-ip:") + kPrinter, std::string("-listen:") + kSelf,
                      "-web_forward:127.0.0.1", "-http_port:8081"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitForPort(kSelf, 9100, 20000)) << ProgramLogs(dir.path());

  // A job in the simulator's first print mode (600 dpi, 4 drop sizes, selectors 1 and 4). The
  // sender returns once the program has handled its end of data and closed the connection.
  ProgramRun sender(StageDir() + "/rip-send", {"-title:before the kill", "-res:600", "-drops:4",
                                               "-mode:1,0,4", "-size:400,30", kSelf});
  ASSERT_TRUE(sender.started());
  ASSERT_EQ(sender.WaitExit(60000), std::optional<int>(0)) << sender.output();
  const auto received = std::chrono::steady_clock::now();

  // The crash this test is about comes 2.5 s after the job: five writer ticks, far less than
  // the batch of lines that used to be the only thing that reached the file.
  std::this_thread::sleep_until(received + std::chrono::milliseconds(2500));
  program.Signal(SIGKILL);
  EXPECT_EQ(program.WaitExit(20000), std::nullopt);
  EXPECT_EQ(program.signal(), SIGKILL);

  const std::string logs = ProgramLogs(dir.path());
  EXPECT_NE(logs.find(" Network: XE: end of data\r\n"), std::string::npos) << logs;
  EXPECT_NE(logs.find(" TQF: Starting log\r\n"), std::string::npos) << logs;
  // Nothing was written at an orderly end: the lines got there while the program ran.
  EXPECT_EQ(logs.find("WriteLogThread"), std::string::npos) << logs;
}

}  // namespace
}  // namespace vellora::testing
