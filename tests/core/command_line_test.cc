/*
 * Checks that a command line is joined back into one line and parsed into Options. It also checks
 * that option values are cut and range-checked, that VLapp maps end codes to process exit codes,
 * and that its alarm filter gives an alarm with no buttons the Continue flag.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include "core/vl_app.h"

namespace vellora {
namespace {

TEST(CommandLine, OptionsAreFoundAnywhereInTheLine) {
  const char* argv[] = {"vellora", "-headless", "-ip:192.168.100.200", "-no_printer",
                        "-drives:/mnt/my drives", "-http_port:8080", "simulator"};
  // argv[0] is left out: line() holds the other six arguments, joined with single spaces.
  CommandLine cl(7, argv);
  EXPECT_EQ(cl.line(),
            "-headless -ip:192.168.100.200 -no_printer -drives:/mnt/my drives -http_port:8080 "
            "simulator");
  Options o = Options::Parse(cl);
  EXPECT_EQ(o.printer_address, "192.168.100.200");
  EXPECT_TRUE(o.no_printer);
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.simulator);
  EXPECT_EQ(o.drives_root, "/mnt/my drives");  // a folder keeps its blanks
  EXPECT_EQ(o.http_port, 8080);
  EXPECT_FALSE(o.run_once);
  EXPECT_EQ(o.web_forward, Options().web_forward);  // not given: the default stays
}

TEST(CommandLine, ValuesAreCutAndCheckedAsTheirOptionsSay) {
  const std::string fallback = Options().printer_address;
  // An empty line gives the defaults. An address longer than 15 characters keeps its first 15.
  // Ports 0 and 70000 fall back to 80, while 8081 is kept. "-xpos=abc" leaves the x position at 0.
  struct Case {
    std::string line;
    std::string printer;
    int http_port;
    int xpos;
  } cases[] = {
      {"", fallback, 80, 0},
      {"-ip:1234567890123456789 -no_printer", "123456789012345", 80, 0},  // at most 15
      {"x-ip:10.0.0.1", "10.0.0.1", 80, 0},  // a plain substring search
      {"-http_port:0 -xpos=100", fallback, 80, 100},
      {"-http_port:70000 -xpos=abc", fallback, 80, 0},
      {"-http_port:8081", fallback, 8081, 0},
  };
  for (const auto& c : cases) {
    Options o = Options::Parse(CommandLine(c.line));
    EXPECT_EQ(o.printer_address, c.printer) << c.line;
    EXPECT_EQ(o.http_port, c.http_port) << c.line;
    EXPECT_EQ(o.x_position, c.xpos) << c.line;
  }
}

TEST(VLapp, EndCodesMapToExitCodes) {
  struct Case {
    int end_code;
    int exit_code;
  } cases[] = {{0, 2}, {3, 3}, {7, 3}, {5, 1}, {4, 0}, {1, 0}, {2, 0}, {6, 0}, {-1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VLapp::ExitCodeFor(c.end_code), c.exit_code) << c.end_code;
  }
}

TEST(VLapp, AlarmsWithoutButtonsGetContinue) {
  VLapp app(CommandLine(""), nullptr);
  FormattedAlarm none;
  none.flags = 0;
  // The filter lets both alarms through. Only flags of zero are replaced by kAlarmContinue;
  // nonzero flags such as 1056 stay as they are.
  EXPECT_TRUE(app.AlarmFilter(none));
  EXPECT_EQ(none.flags, static_cast<uint32_t>(kAlarmContinue));
  FormattedAlarm critical;
  critical.flags = 1056;
  EXPECT_TRUE(app.AlarmFilter(critical));
  EXPECT_EQ(critical.flags, 1056u);
}

}  // namespace
}  // namespace vellora
