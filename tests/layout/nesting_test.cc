/*
 * Tests FindPlace, which returns where a w by h image goes among rectangles already placed on a
 * media 900 units wide, and SnapToGuides, which moves a dragged rectangle onto nearby edges or
 * centres and reports the guide lines used. Table cases pin single placements, and two seeded
 * random runs use ExpectSound to check that each place found avoids the others and stays inside
 * the media.
 */
#include "layout/nesting.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vellora::layout {
namespace {

constexpr int32_t kMedia = 900;

TEST(FindPlaceTest, PlacesTopDownThenLeftToRight) {
  struct Case {
    const char* what;
    std::vector<Rect> placed;
    int32_t w, h;
    Spacing gap;
    Point expected;
  };
  // Worked tall-image case: at y 0 the room between 110 and 150 is too narrow for 140, and 860
  // plus 140 passes 900 beside the wide image, so the image goes below it at 100 plus the gap, 10
  // right of the tall one: (110, 110).
  const Case cases[] = {
      {"nothing placed", {}, 100, 50, {10, 10}, {0, 0}},
      {"beside the first when it fits", {{0, 0, 100, 50}}, 100, 50, {10, 10}, {110, 0}},
      {"below the first when it does not", {{0, 0, 850, 50}}, 100, 50, {10, 10}, {0, 60}},
      {"touching the right edge is no overlap", {{0, 0, 100, 50}}, 100, 50, {0, 0}, {100, 0}},
      {"ending exactly at the media edge fits", {{0, 0, 800, 50}}, 100, 50, {0, 0}, {800, 0}},
      {"wider than the media goes to the left edge",
       {{0, 0, 100, 50}},
       1000,
       20,
       {10, 10},
       {0, 60}},
      {"fractional gaps are cut to whole units", {{0, 0, 100, 50}}, 100, 50, {5.9, 5.9}, {105, 0}},
      {"into the gap beside a tall image",
       {{0, 0, 100, 300}, {150, 0, 700, 100}},
       140,
       100,
       {10, 10},
       {110, 110}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPlace(c.placed, c.w, c.h, c.gap, kMedia), c.expected) << c.what;
  }
}

TEST(FindPlaceTest, EqualImagesWithoutSpacingFillTheMediaRowByRow) {
  std::vector<Rect> placed;
  for (int i = 0; i < 20; ++i) {
    Point at = FindPlace(placed, 100, 50, {0, 0}, kMedia);
    // Nine images of 100 fill 900 exactly with no gap, so image 9 starts the second row at y 50.
    EXPECT_EQ(at, (Point{(i % 9) * 100, (i / 9) * 50})) << i;
    placed.push_back({at.x, at.y, 100, 50});
  }
}

// Fails when r starts left of or above the origin, crosses the right media edge without starting
// at x 0, or overlaps any rectangle in placed, naming the overlapped index.
void ExpectSound(const std::vector<Rect>& placed, const Rect& r, const std::string& where) {
  ASSERT_GE(r.x, 0) << where;
  ASSERT_GE(r.y, 0) << where;
  ASSERT_TRUE(r.x == 0 || r.x + r.w <= kMedia) << where << " at " << r.x << " width " << r.w;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Rect& p = placed[i];
    ASSERT_FALSE(Overlaps(r, p)) << where << ": (" << r.x << "," << r.y << " " << r.w << "x" << r.h
                                 << ") overlaps #" << i << " (" << p.x << "," << p.y << " " << p.w
                                 << "x" << p.h << ")";
  }
}

// Whatever the sizes and gaps, nesting image after image never overlaps and never leaves the
// media except at its left edge.
TEST(FindPlaceTest, NestedLayoutsNeverOverlapAndRespectTheMediaWidth) {
  std::mt19937 random(20240611);
  for (int layout = 0; layout < 3000; ++layout) {
    // Every third layout draws both gaps from an empty range, so placement is also tried with no
    // spacing at all.
    std::uniform_real_distribution<double> gap(0, layout % 3 == 0 ? 0 : 25);
    const Spacing spacing{gap(random), gap(random)};
    const int count = 1 + static_cast<int>(random() % 40);
    std::vector<Rect> placed;
    for (int i = 0; i < count; ++i) {
      // Mostly small images, some as wide as the media or wider, some long.
      int32_t w = random() % 10 == 0 ? 800 + random() % 300 : 1 + random() % 300;
      int32_t h = random() % 10 == 0 ? 500 + random() % 2000 : 1 + random() % 200;
      Point at = FindPlace(placed, w, h, spacing, kMedia);
      Rect r{at.x, at.y, w, h};
      ASSERT_NO_FATAL_FAILURE(ExpectSound(
          placed, r, "layout " + std::to_string(layout) + " image " + std::to_string(i)));
      // Each checked image joins placed, so every later image must avoid it too.
      placed.push_back(r);
    }
  }
}

// The same among images the operator dragged anywhere: the search still finds a free place.
TEST(FindPlaceTest, PlacesAmongScatteredImagesNeverOverlap) {
  std::mt19937 random(77);
  for (int layout = 0; layout < 3000; ++layout) {
    std::vector<Rect> placed;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      int32_t w = 1 + random() % 400;
      int32_t h = 1 + random() % 400;
      // These rectangles may overlap one another or run past the media edge; only the new place is
      // checked against them.
      placed.push_back(
          {static_cast<int32_t>(random() % kMedia), static_cast<int32_t>(random() % 1500), w, h});
    }
    const Spacing spacing{(random() % 200) / 10.0, (random() % 200) / 10.0};
    // Widths up to 1000 include images wider than the media, which ExpectSound accepts only at x
    // 0.
    int32_t w = 1 + random() % 1000;
    int32_t h = 1 + random() % 300;
    Point at = FindPlace(placed, w, h, spacing, kMedia);
    ASSERT_NO_FATAL_FAILURE(
        ExpectSound(placed, {at.x, at.y, w, h}, "layout " + std::to_string(layout)));
  }
}

TEST(SnapTest, EdgesAndCentresCloserThanEightUnitsSnap) {
  const std::vector<Rect> others = {{100, 100, 200, 100}};  // centre (200, 150)
  struct Case {
    const char* what;
    Rect moving;
    Point expected;
    Guides guides;
  };
  // Worked case: a moving centre at 157 + 50 = 207 is 7 from 200, so x becomes 150 with a vertical
  // guide at 200; -1 marks the axis with nothing within reach.
  const Case cases[] = {
      {"centre 7 right of the other's centre", {157, 400, 100, 50}, {150, 400}, {200, -1}},
      {"centre 8 away does not snap", {158, 400, 100, 50}, {158, 400}, {-1, -1}},
      {"centre 7 left", {143, 400, 100, 50}, {150, 400}, {200, -1}},
      {"left edge onto the other's right edge", {305, 400, 100, 50}, {300, 400}, {300, -1}},
      {"right edge onto the other's left edge", {-3, 400, 100, 50}, {0, 400}, {100, -1}},
      {"top onto top, across untouched", {500, 96, 100, 50}, {500, 100}, {-1, 100}},
      {"both at once", {103, 202, 100, 50}, {100, 200}, {100, 200}},
  };
  for (const Case& c : cases) {
    Rect moving = c.moving;
    Guides guides = SnapToGuides(moving, others);
    EXPECT_EQ((Point{moving.x, moving.y}), c.expected) << c.what;
    EXPECT_EQ(guides, c.guides) << c.what;
  }
}

TEST(SnapTest, TheFirstOtherInListOrderWins) {
  const std::vector<Rect> others = {{0, 0, 100, 100}, {104, 500, 50, 50}};
  Rect moving{102, 300, 50, 50};  // 2 right of the first's right edge, 2 left of the second's left
  Guides guides = SnapToGuides(moving, others);
  EXPECT_EQ(moving.x, 100);
  EXPECT_EQ(guides.x, 100);
  Rect alone{102, 300, 50, 50};
  // With nothing to snap to, the result equals Guides{} and the rectangle stays where it was.
  EXPECT_EQ(SnapToGuides(alone, {}), Guides{});
  EXPECT_EQ(alone.x, 102);
}

}  // namespace
}  // namespace vellora::layout
