#include "framework/write_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/log.h"

namespace vellora {
namespace {

TEST(WriteFilterPath, ConvertsToAPathOnTheSystemVolume) {
  struct Case {
    const char* path;
    const char* current_folder;
    const char* expected;
  } cases[] = {
      {"Settings.par", "C:\\Vellora", "\\Vellora\\Settings.par"},
      {"Settings.par", "/opt/vellora", "\\opt\\vellora\\Settings.par"},
      {"Settings.par", "C:\\", "\\Settings.par"},  // the root folder: no doubled separator
      {"D:/Vellora/Source.db", "C:\\Work", "\\Vellora\\Source.db"},
      {"D:\\Vellora\\data/x.data", "C:\\Work", "\\Vellora\\data\\x.data"},
      {"Logs/today.log", "C:\\Work", "Logs\\today.log"},  // has a folder: not made absolute
      {"/srv/users.dat", "C:\\Work", "\\srv\\users.dat"},
      {"\\Firmware", "C:\\Work", "\\Firmware"},
      {"C:Settings.par", "C:\\Work", "\\Work\\Settings.par"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteFilterPath(c.path, c.current_folder), c.expected) << c.path;
  }
}

// Entries of the process-wide log on channel "Fbwf" from entry number `start` on.
std::vector<std::string> FbwfLinesSince(uint64_t start) {
  int channel = RegisterChannel("Fbwf");
  std::vector<std::string> lines;
  LogEntry entry;
  for (uint64_t n = start; n < TheLog().write_count(); ++n) {
    if (TheLog().ReadEntry(n, &entry) && entry.channel == channel) lines.push_back(entry.text);
  }
  return lines;
}

TEST(WriteFilter, CommitsSucceedAndTheMissingFilterIsLoggedOnceAtStart) {
  uint64_t start = TheLog().write_count();
  EXPECT_EQ(CommitFile("Settings.par"), 0);
  EXPECT_EQ(CommitFile("users.dat", true), 0);
  CommitFolder("\\Firmware");
  EXPECT_TRUE(FbwfLinesSince(start).empty());

  // While the ring still holds the entries of the process start, they show the search.
  if (TheLog().write_count() <= kLogRingSize) {
    auto lines = FbwfLinesSince(0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Loading library...", "Write Filter not available!"}));
  }
}

}  // namespace
}  // namespace vellora
