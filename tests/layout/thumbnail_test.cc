/*
 * Tests LocateInPattern, which maps a point of a repeated span into the copy drawn over it, and
 * RenderLayoutThumbnail, which draws a layout's images from preview bitmaps into a square BGRA
 * thumbnail. Render builds a job, computes its extents from the images and then draws it;
 * ExpectPixels reads single pixels by column u and row v.
 */
#include "layout/thumbnail.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "layout/repeat_pattern.h"

namespace vellora::layout {
namespace {

using Bgra = std::array<uint8_t, 4>;
// Colours are stored blue, green, red, alpha; a blank thumbnail holds kNone everywhere.
const Bgra kNone = {0, 0, 0, 0};
const Bgra kRed = {0, 0, 255, 255};
const Bgra kBlue = {255, 0, 0, 255};
const Bgra kGreen = {0, 255, 0, 255};

// A preview of w x h pixels in the given colours, row by row.
struct Preview {
  std::vector<uint8_t> bytes;
  int32_t w, h;
  Preview(int32_t width, int32_t height, std::vector<Bgra> pixels) : w(width), h(height) {
    for (const Bgra& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
  }
  // The bitmap points into bytes, so the Preview must outlive its use; Render uses it only before
  // returning.
  PreviewBitmap bitmap() const { return {bytes.data(), w, h}; }
};

LayoutImage Image(int32_t x, int32_t y, int32_t width, int32_t height) {
  LayoutImage image = MakeLayoutImage("i");
  image.x = x;
  image.y = y;
  image.width = width;
  image.height = height;
  return image;
}

// Renders at 254 dpi (10 pixels a millimetre).
LayoutJob Render(std::vector<LayoutImage> images, const std::vector<const Preview*>& previews) {
  LayoutJob job;
  job.print_mode[40] = 254;
  job.print_mode[42] = 254;
  job.images = std::move(images);
  ComputeLayoutExtents(job);
  std::vector<PreviewBitmap> bitmaps;
  // Bitmaps follow the order of the images, which pairs red with the first image and green with
  // the second in the overlap test.
  for (const Preview* p : previews) bitmaps.push_back(p->bitmap());
  RenderLayoutThumbnail(job, bitmaps);
  return job;
}

struct Expected {
  int u, v;
  Bgra colour;
};

void ExpectPixels(const LayoutJob& job, std::initializer_list<Expected> pixels) {
  for (const Expected& e : pixels) {
    Bgra pixel;
    std::memcpy(pixel.data(), job.thumbnail.data() + (e.v * kThumbnailSide + e.u) * 4, 4);
    EXPECT_EQ(pixel, e.colour) << "at " << e.u << "," << e.v;
  }
}

TEST(RepeatPatternTest, PointsFallInTheCopyDrawnLastOverThem) {
  struct Case {
    const char* what;
    int64_t dx, dy, w, h, step_x, step_y;
    bool covered;
    int64_t x, y;
  };
  // Worked brick case: row 1 is shifted right by 4, so x 1 lies 3 before its copy and lands at 10
  // - 3 = 7 in the copy to the left; a step of -4 gives 1 + 4 = 5.
  const Case cases[] = {
      {"first copy", 5, 7, 10, 20, 0, 0, true, 5, 7},
      {"third column, second row", 25, 27, 10, 20, 0, 0, true, 5, 7},
      // Column 1 drops by 8: its top is covered by the bottom of the copy above it.
      {"half drop, top of column 1", 12, 3, 10, 20, 0, 8, true, 2, 15},
      {"half drop, column 1 below the shift", 12, 9, 10, 20, 0, 8, true, 2, 1},
      {"half drop, column 0 unshifted", 2, 3, 10, 20, 0, 8, true, 2, 3},
      // Row 1 moves right by 4: its left edge shows the end of the copy before it.
      {"brick, start of row 1", 1, 21, 10, 20, 4, 0, true, 7, 1},
      {"brick, row 0 unshifted", 1, 1, 10, 20, 4, 0, true, 1, 1},
      {"negative step wraps", 1, 21, 10, 20, -4, 0, true, 5, 1},
      {"no size", 1, 1, 0, 20, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto at = LocateInPattern(c.dx, c.dy, c.w, c.h, c.step_x, c.step_y);
    ASSERT_EQ(at.has_value(), c.covered) << c.what;
    if (!at) continue;
    EXPECT_EQ(at->x, c.x) << c.what;
    EXPECT_EQ(at->y, c.y) << c.what;
  }
}

TEST(RepeatPatternTest, OneStepAlwaysCoversTheWholeSpan) {
  // Steps of 0, negative and wider than the copy of 10 must all leave no uncovered point.
  for (int64_t step : {0, 1, 3, 7, 9, 13, -5}) {
    for (int64_t dy = 0; dy < 60; ++dy) {
      for (int64_t dx = 0; dx < 40; ++dx) {
        auto across = LocateInPattern(dx, dy, 10, 20, step, 0);
        auto down = LocateInPattern(dx, dy, 10, 20, 0, step);
        ASSERT_TRUE(across && down) << step << " " << dx << "," << dy;
        EXPECT_TRUE(across->x >= 0 && across->x < 10 && across->y >= 0 && across->y < 20);
      }
    }
  }
}

TEST(ThumbnailTest, WideLayoutIsCentredWithBandsAboveAndBelow) {
  const Preview split(2, 1, {kRed, kBlue});
  // 2000 by 1000 pixels scale to 100 by 50 thumbnail pixels, centred in rows 25 to 74.
  const LayoutJob job = Render({Image(0, 0, 2000, 1000)}, {&split});
  ExpectPixels(job, {{10, 10, kNone},
                     {10, 24, kNone},
                     {10, 25, kRed},
                     {49, 74, kRed},
                     {50, 74, kBlue},
                     {99, 50, kBlue},
                     {50, 75, kNone}});
}

TEST(ThumbnailTest, RepeatsFillTheSpanAndStepsShiftThem) {
  const Preview split(2, 1, {kRed, kBlue});
  LayoutImage across = Image(0, 0, 1000, 1000);
  across.tiled_width = 2000;
  const LayoutJob twice = Render({across}, {&split});
  ExpectPixels(twice, {{10, 50, kRed}, {30, 50, kBlue}, {60, 50, kRed}, {90, 50, kBlue}});

  const Preview stacked(1, 2, {kRed, kBlue});  // red top half, blue bottom half
  LayoutImage half_drop = Image(0, 0, 1000, 1000);
  half_drop.tiled_width = 2000;
  half_drop.tiled_height = 2000;
  half_drop.step_y = 500;
  // The 2000 square span fills the thumbnail with copies 50 rows high, so a step of 500 pixels
  // drops column 1 by 25 rows.
  const LayoutJob dropped = Render({half_drop}, {&stacked});
  // Column 0 starts with a top half, column 1 half a copy lower.
  ExpectPixels(dropped, {{10, 5, kRed}, {60, 5, kBlue}, {60, 30, kRed}});
}

TEST(ThumbnailTest, LaterImagesCoverEarlierOnesAndNegativePositionsAreShown) {
  const Preview red(1, 1, {kRed});
  const Preview green(1, 1, {kGreen});
  // At 20 pixels a thumbnail pixel, column 5 is x -900, in red only; column 60 is x 200, in both.
  const LayoutJob job =
      Render({Image(-1000, 0, 1500, 1000), Image(0, 0, 1000, 1000)}, {&red, &green});
  // Width 2000 from -1000: the red image starts at the thumbnail's left edge.
  // Where both lie, the later one shows.
  ExpectPixels(job, {{5, 50, kRed}, {60, 50, kGreen}, {60, 10, kNone}});
}

TEST(ThumbnailTest, LayoutLongerThanTenMetresKeepsItsWidthAndShowsItsMiddle) {
  const Preview stacked(1, 2, {kRed, kBlue});
  // 1000 x 200000 pixels at 254 dpi: 100 mm by 20 m.
  const LayoutJob job = Render({Image(0, 0, 1000, 200000)}, {&stacked});
  // The width gives 10 pixels a thumbnail pixel, so the 100 rows shown span the middle 1000
  // pixels, where the red top half meets the blue bottom half.
  ExpectPixels(job, {{0, 0, kRed}, {99, 49, kRed}, {0, 50, kBlue}, {99, 99, kBlue}});
}

TEST(ThumbnailTest, MissingPreviewsAndEmptyLayoutsLeaveItBlank) {
  const LayoutJob empty = Render({}, {});
  EXPECT_EQ(empty.thumbnail, std::vector<uint8_t>(kThumbnailBytes, 0));
  const LayoutJob unpreviewed = Render({Image(0, 0, 100, 100)}, {});
  EXPECT_EQ(unpreviewed.thumbnail, std::vector<uint8_t>(kThumbnailBytes, 0));
}

}  // namespace
}  // namespace vellora::layout
