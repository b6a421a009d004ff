/*
 * Tests file listing and network adapter lookup. FileListTest builds a temporary tree in SetUp,
 * giving each file a chosen size and modification time, and Names runs FileList over two patterns
 * joined by "||". The FindAdapter cases check matching against a fixed adapter list, and one test
 * reads the machine's real adapters.
 */
#include "framework/system_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.File("logs"));
    fs::create_directory(dir_.File("bak"));
    // name, size, seconds since 1970
    Make("logs/b.log", 300, 1700000200);
    Make("logs/a.log", 100, 1700000300);
    Make("logs/c.log", 200, 1700000100);
    Make("logs/.hidden.log", 1, 1700000000);
    Make("logs/other.txt", 5, 1700000000);
    // Both size orders expect a.log ahead of z.tqfbk, so files of equal size keep the order the
    // patterns produced them in.
    Make("bak/z.tqfbk", 100, 1700000400);  // ties with a.log on size
    // A directory whose name matches the pattern, like .hidden.log and other.txt, appears in none
    // of the expected lists.
    fs::create_directory(dir_.File("logs/folder.log"));
  }

  void Make(const std::string& name, size_t size, int64_t mtime) {
    std::ofstream(dir_.File(name), std::ios::binary) << std::string(size, 'x');
    // from_sys maps seconds since 1970 onto the filesystem clock, so a record's mtime reads back
    // as the number given here.
    fs::last_write_time(
        dir_.File(name),
        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime))));
  }

  std::vector<std::string> Names(FileListOrder order) const {
    std::vector<std::string> names;
    for (const auto& r : FileList(Patterns(), order)) names.push_back(r.name);
    return names;
  }

  std::string Patterns() const { return dir_.File("logs/*.log") + "||" + dir_.File("bak/*.tqfbk"); }

  testing::TempDir dir_;
};

TEST_F(FileListTest, ListsFilesOfEveryPatternInTheChosenOrder) {
  using V = std::vector<std::string>;
  struct Case {
    FileListOrder order;
    V names;
  } cases[] = {
      {FileListOrder::kNameAscending, V{"a.log", "b.log", "c.log", "z.tqfbk"}},
      {FileListOrder::kNameDescending, V{"z.tqfbk", "c.log", "b.log", "a.log"}},
      {FileListOrder::kTimeAscending, V{"c.log", "b.log", "a.log", "z.tqfbk"}},
      {FileListOrder::kTimeDescending, V{"z.tqfbk", "a.log", "b.log", "c.log"}},
      {FileListOrder::kSizeAscending, V{"a.log", "z.tqfbk", "c.log", "b.log"}},
      {FileListOrder::kSizeDescending, V{"b.log", "c.log", "a.log", "z.tqfbk"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.order), c.names) << static_cast<int>(c.order);

  auto records = FileList(Patterns(), FileListOrder::kNameAscending);
  ASSERT_EQ(records.size(), 4u);
  // In name order, index 1 is b.log, which SetUp wrote with 300 bytes.
  EXPECT_EQ(records[1].size, 300u);
  EXPECT_EQ(records[1].mtime, 1700000200u);
  // Without an order the patterns keep theirs.
  EXPECT_EQ(FileList(Patterns()).back().name, "z.tqfbk");
  // A pattern in an absent folder gives an empty list rather than an error.
  EXPECT_TRUE(FileList(dir_.File("missing/*")).empty());
}

TEST(FindAdapter, MatchesIpv4AdaptersByNameOrPrefix) {
  using platform::NetAdapter;
  std::vector<NetAdapter> adapters = {
      {"lo", true, true, {0, 0, 0, 0, 0, 0}},
      {"eth0", false, true, {1, 2, 3, 4, 5, 6}},  // no IPv4: never matches
      {"eth1", true, true, {0x00, 0x1B, 0x21, 0x3A, 0x4F, 0xC2}},
      {"eth10", true, true, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
  };
  struct Case {
    const char* name;
    // The last four bytes of the hardware address, read big-endian: eth1's 00 1B 21 3A 4F C2 gives
    // 0x213A4FC2.
    uint32_t result;
    const char* found;
  } cases[] = {
      {"eth1", 0x213A4FC2, "eth1"},
      {"eth10", 0xCCDDEEFF, "eth10"},
      {"eth*", 0x213A4FC2, "eth1"},
      {"eth0", 0, ""},
      {"eth", 0, ""},
      {"*", 0, "lo"},  // loopback's address is zero
      {"wlan*", 0, ""},
  };
  for (const auto& c : cases) {
    std::string found;
    EXPECT_EQ(FindAdapterIn(adapters, c.name, &found), c.result) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  EXPECT_EQ(FindAdapterIn(adapters, "eth10"), 0xCCDDEEFFu);
}

TEST(FindAdapter, ReadsTheMachinesAdapters) {
  // Loopback is always present; whether it has an IPv4 address depends on the machine.
  bool found_loopback = false;
  for (const auto& adapter : platform::ListNetAdapters()) found_loopback |= adapter.name == "lo";
  EXPECT_TRUE(found_loopback);
  // When no adapter matches, the name passed in is left untouched.
  std::string name = "unchanged";
  EXPECT_EQ(FindAdapter("no-such-adapter*", &name), 0u);
  EXPECT_EQ(name, "unchanged");
}

}  // namespace
}  // namespace vellora
