#include "framework/fatal_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "framework/log.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace vellora {
namespace {

// The faults. Each is kept out of line so that it shows up by name in the call stack, and kept
// away from the undefined-behaviour checks of the sanitizer build, which would report the fault
// before it happens.
#define VELLORA_REAL_FAULT [[gnu::noinline]] __attribute__((no_sanitize("undefined", "address")))

volatile int fault_sink = 0;
volatile bool never = false;

VELLORA_REAL_FAULT void WriteThroughNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 42;
}

VELLORA_REAL_FAULT void ReadThroughBadPointer() {
  volatile int* volatile pointer = reinterpret_cast<volatile int*>(64);
  fault_sink = *pointer;
}

VELLORA_REAL_FAULT void DivideByZero() {
  volatile int zero = 0;
  fault_sink = 7 / zero;
}

[[gnu::noinline]] void ExecuteIllegalInstruction() { __builtin_trap(); }

[[gnu::noinline]] int RecurseWithoutEnd(int depth) {
  volatile char frame[512];
  frame[depth % sizeof(frame)] = static_cast<char>(depth);
  if (never) return 0;
  return RecurseWithoutEnd(depth + 1) + frame[0];
}

void OverflowStackOnThread() {
  platform::Thread thread;
  thread.Start("overflow", [](std::stop_token) { fault_sink = RecurseWithoutEnd(0); });
  thread.Join();  // the handler ends the process before this returns
}

// Every log file of the folder's "Logs", one after the other.
std::string LogsIn(const std::string& folder) {
  std::string text;
  for (const platform::DirEntry& file : platform::ListDirectory(folder + "/Logs", "*.log")) {
    text += platform::ReadWholeFile(folder + "/Logs/" + file.name).value_or("");
  }
  return text;
}

struct FaultCase {
  const char* name;
  void (*fault)();
  const char* fault_line;
  const char* stack_function;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Each case dies in a process of its own: the child runs with a fresh working folder and log.
class FatalReportTest : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    folder_ = platform::CurrentDirectory() + "/fatal_report_test_" + GetParam().name;
    ASSERT_TRUE(platform::MakeDirectory(folder_));
    ASSERT_TRUE(platform::MakeDirectory(folder_ + "/Logs"));
    for (const platform::DirEntry& old : platform::ListDirectory(folder_ + "/Logs", "*.log")) {
      platform::RemoveFile(folder_ + "/Logs/" + old.name);
    }
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs in the child, before the fault.
  static void StartLoggedRun(const std::string& folder) {
    platform::ChangeDirectory(folder);
    TheLog().OpenLog(false);
    InstallFatalHandler(true, [] { Log(kLogChannelTQF, "pre-report hook"); });
  }

  std::string ReadLogs() const { return LogsIn(folder_); }

  std::string folder_;
};

// The report reaches the log file before the process ends with exit code 3: the hook's line,
// the fault line and at least the faulting function among the stack lines.
TEST_P(FatalReportTest, ReportIsLoggedAndProcessEndsWithCode3) {
  const FaultCase& c = GetParam();
  EXPECT_EXIT(
      {
        StartLoggedRun(folder_);
        c.fault();
      },
      testing::ExitedWithCode(3), "");

  const std::string log = ReadLogs();
  const size_t hook = log.find("pre-report hook");
  const size_t fault = log.find(std::string("FATAL ERROR: ") + c.fault_line);
  ASSERT_NE(fault, std::string::npos) << log;
  EXPECT_NE(hook, std::string::npos) << log;
  EXPECT_LT(hook, fault);
  // Stack lines are indented by four blanks; the faulting function is among them.
  EXPECT_NE(log.find("    ", fault), std::string::npos) << log;
  const size_t frame = log.find(c.stack_function, fault);
  EXPECT_NE(frame, std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FatalReportTest,
    testing::Values(FaultCase{"NullWrite", WriteThroughNull, "EXCEPTION_ACCESS_VIOLATION (WRITE)",
                              "WriteThroughNull"},
                    FaultCase{"BadRead", ReadThroughBadPointer, "EXCEPTION_ACCESS_VIOLATION (READ)",
                              "ReadThroughBadPointer"},
                    FaultCase{"IntDivide", DivideByZero, "EXCEPTION_INT_DIVIDE_BY_ZERO",
                              "DivideByZero"},
                    FaultCase{"Illegal", ExecuteIllegalInstruction, "EXCEPTION_ILLEGAL_INSTRUCTION",
                              "ExecuteIllegalInstruction"},
                    FaultCase{"StackOverflow", OverflowStackOnThread, "EXCEPTION_STACK_OVERFLOW",
                              "RecurseWithoutEnd"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Screen cases: each child runs with a fresh working folder and log, sets a screen and faults.
class FatalScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    folder_ = platform::CurrentDirectory() + "/fatal_report_test_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(platform::MakeDirectory(folder_));
    ASSERT_TRUE(platform::MakeDirectory(folder_ + "/Logs"));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs in the child: writes through a null pointer with `screen` set.
  static void FaultWithScreen(const std::string& folder, void (*screen)()) {
    platform::ChangeDirectory(folder);
    TheLog().OpenLog(false);
    InstallFatalHandler(true, nullptr);
    SetFatalScreen(screen);
    WriteThroughNull();
  }

  std::string ReadLogs() const { return LogsIn(folder_); }

  std::string folder_;
};

// With a screen set, the screen runs after the report is complete and decides how the process
// ends; it sees the fault line first in the report.
TEST_F(FatalScreenTest, ScreenSeesTheReport) {
  EXPECT_EXIT(FaultWithScreen(folder_,
                              [] {
                                const std::vector<const char*> report = FatalReport();
                                const bool ok =
                                    report.size() >= 2 &&
                                    std::strcmp(report[0],
                                                "FATAL ERROR: EXCEPTION_ACCESS_VIOLATION "
                                                "(WRITE)") == 0 &&
                                    std::strncmp(report[1], "    ", 4) == 0;
                                platform::ExitNow(ok ? 7 : 8);
                              }),
              testing::ExitedWithCode(7), "");
}

// A fault on another thread while the screen shows (the window thread, say) must not leave a
// frozen screen: it is logged and the process ends with exit code 3.
TEST_F(FatalScreenTest, SecondFaultWhileTheScreenShowsEndsTheProcess) {
  EXPECT_EXIT(FaultWithScreen(folder_,
                              [] {
                                static platform::Thread second;
                                second.Start("second", [](std::stop_token) {
                                  ReadThroughBadPointer();
                                });
                                for (;;) platform::SleepMs(1000);
                              }),
              testing::ExitedWithCode(3), "");
  const std::string log = ReadLogs();
  const size_t first = log.find("FATAL ERROR: EXCEPTION_ACCESS_VIOLATION (WRITE)");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("FATAL ERROR: EXCEPTION_ACCESS_VIOLATION (READ)", first), std::string::npos)
      << log;
}

}  // namespace
}  // namespace vellora
