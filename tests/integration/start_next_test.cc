// The program with the printer simulator: a job left in Active by the previous run is handed to
// the print worker once, as soon as the printer link reaches state 2.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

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

// The time stamp of a log line ("dd/mm/yy hh:mm:ss.mmm ..."), in milliseconds of the program's
// clock; nullopt for a line without one.
std::optional<int64_t> LineTime(const std::string& line) {
  std::tm t{};
  int millis = 0;
  if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d.%d", &t.tm_mday, &t.tm_mon, &t.tm_year,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  t.tm_mon -= 1;
  t.tm_year += 100;
  return static_cast<int64_t>(timegm(&t)) * 1000 + millis;
}

// Waits until the program's own clock, as its log file shows it, is `ms` past the first line
// that holds `mark`: the program, and its panel's 500 ms tick, ran that long after the event
// the line records. The program logs every connection to its data port, so a connection made
// here puts a fresh line into the file within a writer tick.
bool WaitProgramTime(const std::string& workdir, const std::string& mark, int64_t ms) {
  return WaitFor(
      [&] {
        TcpClient probe;
        probe.Connect(kSelf, 9100);
        std::optional<int64_t> marked;
        std::optional<int64_t> last;
        for (const auto& line : Lines(ProgramLogs(workdir))) {
          const auto at = LineTime(line);
          if (!at) continue;
          if (!marked && line.find(mark) != std::string::npos) marked = at;
          last = at;
        }
        return marked && last && *last - *marked >= ms;
      },
      kWaitLimit, std::chrono::milliseconds(100));
}

// Waits until the program's log file holds `text`.
bool WaitLogged(const std::string& workdir, const std::string& text) {
  return WaitFor([&] { return ProgramLogs(workdir).find(text) != std::string::npos; });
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
  // Linked, but in state 1: the start-up page stays and nothing prints, tick after tick.
  ASSERT_TRUE(WaitLogged(dir.path(), "PrinterControl: connected to")) << ProgramLogs(dir.path());
  ASSERT_TRUE(WaitProgramTime(dir.path(), "PrinterControl: connected to", 1500));
  EXPECT_EQ(Count(ProgramLogs(dir.path()), "Start async execution ID:47"), 0u);
  ASSERT_EQ(sim.Command("linkstate 2"), "ok");
  // Several ticks after the print started: the command must come once, not per tick.
  ASSERT_TRUE(WaitLogged(dir.path(), "Start async execution ID:47.0")) << ProgramLogs(dir.path());
  ASSERT_TRUE(WaitProgramTime(dir.path(), "Start async execution ID:47.0", 1500));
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
