/*
 * Checks that SegmentWidths scales three list sizes by bar width over capacity and clips their sum
 * to the bar.
 */
#include "panel/disk_bar.h"

#include <gtest/gtest.h>

#include <vector>


namespace vellora {
namespace {

TEST(FreeSpaceTest, SegmentsScaleToTheCapacityAndNeverLeaveTheBar) {
  SourceListSizes lists;
  lists.mb = {100, 50, 25};
  EXPECT_EQ(SegmentWidths(lists, 400, 400), (std::array<int, 3>{100, 50, 25}));
  EXPECT_EQ(SegmentWidths(lists, 800, 400), (std::array<int, 3>{50, 25, 12}));
  EXPECT_EQ(SegmentWidths(lists, 0, 400), (std::array<int, 3>{0, 0, 0}));
  lists.mb = {300, 300, 300};
  // 900 MB on a 400-wide bar: the first keeps 300, the second only the 100 left, the third
  // nothing.
  EXPECT_EQ(SegmentWidths(lists, 400, 400), (std::array<int, 3>{300, 100, 0}));
}

}  // namespace
}  // namespace vellora
