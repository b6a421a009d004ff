#include "panel/disk_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "panel/print_mode_choices.h"

namespace vellora {
namespace {

constexpr uint64_t kGb = 1024ull * 1024 * 1024;

TEST(FreeSpaceTest, DataDisksTimesTheSmallestLessWhatTheDataDisksHold) {
  struct Case {
    const char* what;
    std::vector<DiskSpace> disks;
    double total_gb;
    double free_gb;
  };
  const Case cases[] = {
      {"one disk", {{100 * kGb, 60 * kGb}}, 100, 60},
      {"two striped disks", {{100 * kGb, 90 * kGb}, {100 * kGb, 80 * kGb}}, 200, 170},
      // The parity disk adds no room and its fill is not counted twice.
      {"three disks with parity",
       {{100 * kGb, 70 * kGb}, {100 * kGb, 70 * kGb}, {100 * kGb, 70 * kGb, true}},
       200,
       140},
      // Striping fills disks evenly: the smallest disk bounds every disk.
      {"smallest disk bounds",
       {{500 * kGb, 500 * kGb}, {100 * kGb, 100 * kGb}, {300 * kGb, 300 * kGb, true}},
       200,
       200},
      {"parity disk smallest",
       {{300 * kGb, 300 * kGb}, {300 * kGb, 300 * kGb}, {50 * kGb, 50 * kGb, true}},
       100,
       100},
      // Other files on a large disk never make the figure negative.
      {"fuller than capacity", {{500 * kGb, 10 * kGb}, {100 * kGb, 100 * kGb}}, 200, 0},
      {"free above size", {{100 * kGb, 200 * kGb}}, 100, 100},
      {"no disks", {}, 0, 0},
      {"unreadable volume", {{0, 0}, {100 * kGb, 40 * kGb}}, 100, 40},
  };
  for (const Case& c : cases) {
    const ArraySpace space = ComputeFreeSpace(c.disks);
    EXPECT_DOUBLE_EQ(space.total_mb / 1024, c.total_gb) << c.what;
    EXPECT_DOUBLE_EQ(space.free_mb / 1024, c.free_gb) << c.what;
  }
}

TEST(FreeSpaceTest, SegmentsScaleToTheCapacityAndNeverLeaveTheBar) {
  SourceListSizes lists;
  lists.mb = {100, 50, 25};
  EXPECT_EQ(SegmentWidths(lists, 400, 400), (std::array<int, 3>{100, 50, 25}));
  EXPECT_EQ(SegmentWidths(lists, 800, 400), (std::array<int, 3>{50, 25, 12}));
  EXPECT_EQ(SegmentWidths(lists, 0, 400), (std::array<int, 3>{0, 0, 0}));
  lists.mb = {300, 300, 300};
  EXPECT_EQ(SegmentWidths(lists, 400, 400), (std::array<int, 3>{300, 100, 0}));
}

PrintMode Mode(char letter, const char* name, uint8_t direction) {
  PrintMode mode{};
  mode.letter = static_cast<uint8_t>(letter);
  std::snprintf(mode.name, sizeof mode.name, "%s", name);
  mode.direction = direction;
  return mode;
}

TEST(PrintModeChoicesTest, TheLayoutsFamilyAndItsDirections) {
  const std::vector<PrintMode> modes = {Mode('A', "A 600 fast", 1), Mode('B', "B 300", 1),
                                        Mode('A', "A 600 fine", 2), Mode(0, "", 0),
                                        Mode('A', "after the end", 2)};
  const PrintModeChoices a = ChoosePrintModes(modes, 'A', "A 600 fine");
  EXPECT_EQ(a.names, (std::vector<std::string>{"A 600 fast", "A 600 fine"}));
  EXPECT_EQ(a.selected, 1);
  EXPECT_EQ(ChoosePrintModes(modes, 'A', "unknown").selected, 0);
  EXPECT_TRUE(ChoosePrintModes(modes, 0, "").names.empty());
  EXPECT_TRUE(ChoosePrintModes(modes, 'C', "").names.empty());
  // A nameless mode is still offered (an empty text would end the choice list).
  EXPECT_EQ(ChoosePrintModes({Mode('C', "", 0)}, 'C', "").names, (std::vector<std::string>{"C"}));

  EXPECT_EQ(DirectionChoices(&a.modes[1]), (std::vector<std::string>{"Uni", "Bidi", "SmartBidi"}));
  EXPECT_EQ(DirectionChoices(&a.modes[0]), (std::vector<std::string>{"Uni", "Bidi"}));
  EXPECT_TRUE(DirectionChoices(nullptr).empty());
  // SmartBidi that is no longer offered becomes Bidi.
  EXPECT_EQ(KeptDirection(2, 2), 1);
  EXPECT_EQ(KeptDirection(2, 3), 2);
  EXPECT_EQ(KeptDirection(0, 2), 0);
  EXPECT_EQ(KeptDirection(7, 2), 0);
}

}  // namespace
}  // namespace vellora
