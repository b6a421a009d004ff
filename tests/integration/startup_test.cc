// The program's frame, run for real: start in an empty working folder, stop on a termination
// signal, what it leaves behind, and the single-instance rule.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "integration/program_run.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> LogFiles(const std::string& workdir) {
  std::vector<fs::path> files;
  if (!fs::exists(workdir + "/Logs")) return files;
  for (const auto& e : fs::directory_iterator(workdir + "/Logs")) files.push_back(e.path());
  return files;
}

std::vector<std::string> Arguments(const TempDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-headless", "-no_printer", "-workdir:" + dir.path(),
                                   "-ip:127.0.0.1", "-web_forward:127.0.0.1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::string Program() { return StageDir() + "/vellora"; }

TEST(Startup, HeadlessRunStoppedBySigtermLeavesLogSettingsAndAccounts) {
  TempDir dir;
  ProgramRun run(Program(), Arguments(dir));
  ASSERT_TRUE(run.started());
  // Long enough for the parameter saver's first scan (10 s after the parameters are loaded).
  EXPECT_FALSE(run.WaitExit(12000).has_value()) << "ended early, signal " << run.signal();
  run.Signal(SIGTERM);
  auto code = run.WaitExit(20000);
  ASSERT_TRUE(code.has_value()) << "signal " << run.signal();
  EXPECT_EQ(*code, 0);

  auto logs = LogFiles(dir.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.log)")))
      << logs[0];
  auto lines = Lines(Slurp(logs[0].string()));
  ASSERT_FALSE(lines.empty());
  const std::regex line_form(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} [^ :]+: .*)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.{21} TQF: Starting log)"))) << lines[0];
  bool booted = false;
  for (const auto& line : lines) {
    booted = booted || line.find(" Vellora: Booting Version 2.30") == 21;
  }
  EXPECT_TRUE(booted);

  // The person who started it was told where things are, and how it ended.
  const std::string told = run.output();
  for (const std::string& line : std::vector<std::string>{
           "Vellora 2.30 (", "  working folder  " + dir.path() + "\n",
        "  log file        " + dir.path() + "/" + fs::relative(logs[0], dir.path()).string(),
        "  drives          " + dir.path() + "/drives (one folder per drive letter)\n",
        std::string("  printer         none (-no_printer)"),
        std::string("  RIP ports       every address: data 9100, status 9101"),
        std::string("  web             http://127.0.0.1:80/vellora/\n"),
        std::string("Vellora: ended with exit code 0\n")}) {
    EXPECT_NE(told.find(line), std::string::npos) << line << " in\n" << told;
  }

  EXPECT_EQ(Slurp(dir.File("Settings.par")),
            "Settings.Grid.Xspacing=10\r\n"
            "Settings.Grid.Yspacing=10\r\n"
            "Settings.Layout.Grid=0\r\n"
            "Settings.Layout.MediaWidth=1800\r\n"
            "Settings.Layout.RepeatUnit=0\r\n"
            "Settings.Layout.Unit=1\r\n"
            "Settings.Nesting.Xspacing=10\r\n"
            "Settings.Nesting.Yspacing=10\r\n"
            "Settings.OutQ.ViewMode=0\r\n"
            "Settings.SourceQ.ViewMode=0\r\n");
  EXPECT_EQ(Slurp(dir.File("TQF.par")),
            "TQF.AdminsLogoutTimer=10\r\n"
            "TQF.DisableHTTPAuthentication=0\r\n"
            "TQF.DisableXMLauthentication=1\r\n");
  EXPECT_TRUE(fs::exists(dir.File("users.dat")));
  EXPECT_TRUE(fs::exists(dir.File("admins.dat")));
}

TEST(Startup, SigintIsAConfirmedExitAndNoLogsKeepsTheFolderEmpty) {
  TempDir dir;
  ProgramRun run(Program(), Arguments(dir, {"-no_logs"}));
  ASSERT_TRUE(run.started());
  EXPECT_FALSE(run.WaitExit(1500).has_value());
  run.Signal(SIGINT);
  auto code = run.WaitExit(20000);
  ASSERT_TRUE(code.has_value()) << "signal " << run.signal();
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(LogFiles(dir.path()).empty());
  EXPECT_NE(run.output().find("  log file        none"), std::string::npos) << run.output();
  // The parameters are still saved at exit.
  EXPECT_TRUE(fs::exists(dir.File("Settings.par")));
}

TEST(Startup, SecondInstanceWithRunOnceEndsAtOnce) {
  TempDir first_dir;
  TempDir second_dir;
  // The lock is named after the program's path: a private copy keeps other tests' runs out.
  TempDir bin;
  std::string program = bin.File("vellora");
  fs::copy_file(Program(), program);
  ProgramRun first(program, Arguments(first_dir, {"-run_once"}));
  ASSERT_TRUE(first.started());
  EXPECT_FALSE(first.WaitExit(1500).has_value());
  ProgramRun second(program, Arguments(second_dir, {"-run_once"}));
  auto code = second.WaitExit(10000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  // It ended before it touched its working folder.
  EXPECT_FALSE(fs::exists(second_dir.File("users.dat")));
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(20000), std::optional<int>(0));
}

}  // namespace
}  // namespace vellora::testing
