#include "framework/log.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "support/temp_dir.h"
#include "support/files.h"
#include "support/wait.h"

namespace vellora {
namespace {

using testing::Slurp;
using testing::Lines;

namespace fs = std::filesystem;

std::vector<std::string> LogFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LogChannels, RegistrationFindsOrFillsSlotsAndFallsBackToZero) {
  TQFlog log(".");
  EXPECT_STREQ(log.ChannelName(0), "TQF");
  int network = log.RegisterChannel("Network");
  EXPECT_EQ(network, 1);
  EXPECT_EQ(log.RegisterChannel("Network"), network);
  // Names are cut to 15 characters before they are compared.
  int longer = log.RegisterChannel("ABCDEFGHIJKLMNOPQRS");
  EXPECT_STREQ(log.ChannelName(longer), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(log.RegisterChannel("ABCDEFGHIJKLMNOxyz"), longer);
  for (int i = 3; i < kLogChannels; ++i) {
    EXPECT_EQ(log.RegisterChannel(("ch" + std::to_string(i)).c_str()), i);
  }
  EXPECT_EQ(log.RegisterChannel("one too many"), 0);
  EXPECT_EQ(log.RegisterChannel("Network"), network);
}

// Components register lazily, on whichever thread logs first: one name from many threads at
// once gets one slot, different names get different slots, and a reader of the names never
// sees one half-written.
TEST(LogChannels, RegistrationFromManyThreadsAtOnceGivesEachNameOneSlot) {
  TQFlog log(".");
  constexpr int kThreads = 8;
  constexpr int kNames = 40;
  auto name_of = [](int i) { return "name " + std::to_string(i); };
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::atomic<int> bad_names{0};
  std::vector<std::vector<int>> got(kThreads, std::vector<int>(kNames, -1));
  std::thread reader([&] {
    while (!done.load()) {
      for (int c = 1; c < kLogChannels; ++c) {
        const std::string name = log.ChannelName(c);
        if (!name.empty() && name.rfind("name ", 0) != 0) ++bad_names;
      }
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread walks the same names from another start, so that threads meet both on
      // one name and on one empty slot.
      for (int i = 0; i < kNames; ++i) {
        const int name = (i + t * 5) % kNames;
        got[t][name] = log.RegisterChannel(name_of(name).c_str());
        log.Log(got[t][name], "registered");
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  done = true;
  reader.join();

  std::set<int> slots;
  for (int name = 0; name < kNames; ++name) {
    SCOPED_TRACE(name_of(name));
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][name], got[0][name]);
    EXPECT_GE(got[0][name], 1);
    EXPECT_EQ(log.ChannelName(got[0][name]), name_of(name));
    slots.insert(got[0][name]);
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(kNames));
  EXPECT_STREQ(log.ChannelName(kNames + 1), "");  // no slot beyond them was taken
  EXPECT_EQ(bad_names.load(), 0);
}

TEST(LogRing, TextIsCutAt119CharactersAndStaysInTheRingWithoutAFile) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  std::string long_text(200, 'x');
  const char* stored = log.Log(0, "%s", long_text.c_str());
  EXPECT_EQ(std::strlen(stored), 119u);
  LogEntry entry;
  ASSERT_TRUE(log.ReadEntry(log.write_count() - 1, &entry));
  EXPECT_EQ(std::string(entry.text), std::string(119, 'x'));
  EXPECT_EQ(entry.channel, 0);
  // Entry 0 is the log's own first line.
  ASSERT_TRUE(log.ReadEntry(0, &entry));
  EXPECT_STREQ(entry.text, "Starting log");
  // No OpenLog (as with "-no_logs"): nothing reaches the folder, even on a flush.
  log.FlushLog(true);
  EXPECT_TRUE(LogFiles(dir.path()).empty());
}

TEST(LogRing, OverwrittenEntriesAreNoLongerReadable) {
  TQFlog log(".");
  for (uint32_t i = 0; i < kLogRingSize + 10; ++i) log.Log(0, "entry %u", i);
  LogEntry entry;
  EXPECT_FALSE(log.ReadEntry(5, &entry));
  ASSERT_TRUE(log.ReadEntry(log.write_count() - 1, &entry));
  EXPECT_EQ(std::string(entry.text), "entry " + std::to_string(kLogRingSize + 9));
}

TEST(LogRing, ConcurrentReadersNeverSeeATornEntry) {
  TQFlog log(".");
  std::atomic<bool> done{false};
  std::atomic<uint64_t> torn{0};
  std::atomic<uint64_t> checked{0};
  // Every text is 100 times one letter: a text that mixes letters or has another length was
  // read while it was rewritten.
  std::thread reader([&] {
    LogEntry entry;
    while (!done.load()) {
      uint64_t count = log.write_count();
      for (uint64_t n = count > 256 ? count - 256 : 1; n < count; ++n) {
        if (!log.ReadEntry(n, &entry)) continue;
        ++checked;
        size_t len = std::strlen(entry.text);
        bool uniform = len == 100;
        for (size_t i = 1; uniform && i < len; ++i) uniform = entry.text[i] == entry.text[0];
        if (!uniform) ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200000; ++i) {
        std::string text(100, static_cast<char>('a' + (i + 7 * t) % 26));
        log.Log(0, "%s", text.c_str());
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_GT(checked.load(), 0u);
}

TEST(LogFile, LinesHaveTheTimeChannelAndTextAndReachTheFileOnFlush) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  int network = log.RegisterChannel("Network");
  log.OpenLog(false);
  ASSERT_TRUE(log.file_open());
  log.Log(network, "hello %d", 42);
  LogEntry entry;
  ASSERT_TRUE(log.ReadEntry(log.write_count() - 1, &entry));
  log.FlushLog(true);

  auto files = LogFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(fs::path(files[0]).filename().string(),
                               std::regex(R"(20\d\d-\d\d-\d\d \d\d\.\d\d\.\d\d\.log)")));
  auto lines = Lines(Slurp(files[0]));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} TQF: Starting log)")))
      << lines[0];
  std::tm t = platform::LocalTime(entry.time);
  char expected[80];
  std::snprintf(expected, sizeof expected, "%02d/%02d/%02d %02d:%02d:%02d.%03d Network: hello 42",
                t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec,
                entry.millis);
  EXPECT_EQ(lines.back(), expected);
}

TEST(LogFile, CloseWritesEverythingQueuedBeforeIt) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  log.OpenLog(false);
  for (int i = 0; i < 100; ++i) log.Log(0, "line %d", i);
  log.CloseLog();
  EXPECT_FALSE(log.file_open());
  log.Log(0, "after close");  // still accepted, ring only
  auto files = LogFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  std::string text = Slurp(files[0]);
  EXPECT_NE(text.find("line 99\r\n"), std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
}

// Far below a batch and without a flush, the writer's tick puts what waits into the file: a
// process killed at this point leaves its lines behind. Later ticks add only what is new.
TEST(LogFile, WaitingLinesReachTheFileAtTheWritersTick) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  log.OpenLog(false);
  auto file_text = [&] {
    auto files = LogFiles(dir.path());
    return files.size() == 1 ? Slurp(files[0]) : std::string();
  };
  auto in_file = [&](const std::string& line) {
    return testing::WaitFor([&] { return file_text().find(line) != std::string::npos; });
  };
  log.Log(0, "first line");
  EXPECT_TRUE(in_file("TQF: first line\r\n"));
  log.Log(0, "second line");
  EXPECT_TRUE(in_file("TQF: second line\r\n"));
  const std::string text = file_text();
  EXPECT_EQ(text.find("first line"), text.rfind("first line")) << text;
  EXPECT_EQ(Lines(text).size(), 3u) << text;  // "Starting log" and the two lines
}

TEST(LogFile, SplitsPastTenMebibytesIntoNumberedContinuations) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  log.OpenLog(false);
  std::string text(110, 'y');
  // About 150 bytes a line: 160000 lines make a little more than two splits. The writer is
  // given the time to keep up, as in steady operation; loggers that lap it lose entries.
  for (int i = 0; i < 160000; ++i) {
    log.Log(0, "%06d %s", i, text.c_str());
    if (i % 4096 == 0) log.FlushLog(true);
  }
  log.FlushLog(true);

  auto files = LogFiles(dir.path());
  ASSERT_EQ(files.size(), 3u);
  std::string first = Slurp(files[0]);
  std::string second = Slurp(files[1]);
  std::string third = Slurp(files[2]);
  const std::string close_marker = "---------- Automatic log close ----------";
  EXPECT_GT(first.size(), kLogSplitBytes);
  EXPECT_EQ(first.substr(first.size() - close_marker.size()), close_marker);
  EXPECT_EQ(second.substr(second.size() - close_marker.size()), close_marker);
  auto second_lines = Lines(second);
  auto third_lines = Lines(third);
  EXPECT_NE(second_lines.front().find("TQF: continued from previous log (part 2)"),
            std::string::npos);
  EXPECT_NE(third_lines.front().find("TQF: continued from previous log (part 3)"),
            std::string::npos);
  EXPECT_EQ(log.part_number(), 3u);
  // Nothing is lost or doubled across the splits.
  size_t numbered = 0;
  for (const auto& part : {first, second, third}) {
    for (const auto& line : Lines(part)) {
      if (line.find(" TQF: ") != std::string::npos && line.find(text) != std::string::npos) {
        ++numbered;
      }
    }
  }
  EXPECT_EQ(numbered, 160000u);
}

TEST(LogClean, KeepsTheNewestFilesWithinTheBudget) {
  testing::TempDir dir;
  // Fifteen files of 10 MiB (sparse), one minute apart, newest last; plus files CleanLog must
  // not touch.
  auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 15; ++i) {
    std::string name = dir.File("old" + std::to_string(100 + i) + ".log");
    std::ofstream(name).close();
    fs::resize_file(name, 10 * 1024 * 1024);
    fs::last_write_time(name, now - std::chrono::minutes(60 - i));
  }
  std::ofstream(dir.File(".hidden.log")).close();
  fs::resize_file(dir.File(".hidden.log"), 200 * 1024 * 1024);
  std::ofstream(dir.File("notes.txt")).close();
  fs::create_directory(dir.File("folder.log"));

  TQFlog log(dir.path());
  log.CleanLog(false);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // 10 files of 10 MiB are exactly 100 MiB: within the budget; the 11th crosses it.
  std::vector<std::string> expected = {".hidden.log", "folder.log", "notes.txt"};
  for (int i = 5; i < 15; ++i) expected.push_back("old" + std::to_string(100 + i) + ".log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);

  log.CleanLog(true);  // 10 MiB: only the newest file stays
  EXPECT_TRUE(fs::exists(dir.File("old114.log")));
  EXPECT_FALSE(fs::exists(dir.File("old113.log")));
}

TEST(LogPack, ArchiveHoldsEveryLogFileWithItsBytes) {
  testing::TempDir dir;
  TQFlog log(dir.path());
  log.OpenLog(false);
  log.Log(0, "packed line");
  auto archive = log.PackLogs();
  ASSERT_TRUE(archive.has_value());
  auto files = LogFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  std::string on_disk = Slurp(files[0]);
  EXPECT_NE(on_disk.find("packed line"), std::string::npos);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(archive->data(), archive->size(), 0, &error);
  ASSERT_NE(src, nullptr);
  zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 1);
  std::string entry_name = zip_get_name(zip, 0, 0);
  EXPECT_EQ(entry_name, "logs/" + fs::path(files[0]).filename().string());
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
  std::string content(st.size, '\0');
  zip_file_t* f = zip_fopen_index(zip, 0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zip_fread(f, content.data(), content.size()), static_cast<zip_int64_t>(st.size));
  zip_fclose(f);
  zip_close(zip);
  EXPECT_EQ(content, on_disk);
}

}  // namespace
}  // namespace vellora
