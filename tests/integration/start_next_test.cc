// The program with the printer simulator: a job left in Active by the previous run is handed to
// the print worker once, as soon as the printer link reaches state 2.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";

// One job queue record: key "1-1", state play (byte 40416), everything else zero.
std::string ActiveRecord() {
  std::string record(40960, '\0');
  record.replace(0, 3, "1-1");
  record[40416] = 1;
  return record;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(StartNext, JobLeftInActivePrintsOnceWhenThePrinterIsLinked) {
  TempDir dir;
  for (const char* disk : {"D", "E", "F"}) fs::create_directories(dir.File("drives/") + disk + "/Vellora");
  PrinterSimRun sim({std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:1"});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  const std::vector<std::string> args = {"-headless",
                                         "-workdir:" + dir.path(),
                                         "-drives:" + dir.File("drives"),
                                         std::string("-ip:") + kPrinter,
                                         std::string("-listen:") + kSelf,
                                         "-web_forward:127.0.0.1",
                                         "-http_port:8081"};
  Spit(dir.File("drives/D/Vellora/Out_Active.db"), ActiveRecord());
  Spit(dir.File("drives/E/Vellora/Out_Active.db"), ActiveRecord());
  ProgramRun run(StageDir() + "/vellora", args);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(WaitForPort(kSelf, 9100, 20000));
  // Linked, but in state 1: the start-up page stays and nothing prints.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(sim.Command("linkstate 2"), "ok");
  // Long enough for several ticks after the switch: the command must come once, not per tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(20000).value_or(-100), 0);

  const std::string logs = ProgramLogs(dir.path());
  EXPECT_EQ(Count(logs, "Start async execution ID:47.0"), 1u) << logs;
  EXPECT_NE(logs.find("OutQ_Load: end (0 items)"), std::string::npos) << logs;
  const size_t update = logs.find("Vellora data update");
  const size_t started = logs.find("Start async execution ID:47.0");
  EXPECT_LT(update, started) << "printed before the printer was linked";
}

}  // namespace
}  // namespace vellora::testing
