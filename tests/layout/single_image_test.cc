/*
 * Tests MakeSingleImageLayout, which builds a one-image layout from a job stored through the
 * fixture's MakeJob; the result is read back with ReadLayoutFile under its name. Cases check the
 * fields carried over, the inputs that give no layout, and the default for zero copies.
 */
#include "layout/single_image.h"

#include <gtest/gtest.h>

#include "layout/layout_file.h"
#include "layout/layout_fixture.h"

namespace vellora::layout {
namespace {

using SingleImageTest = LayoutFixture;

TEST_F(SingleImageTest, TakesTheImagesNameModeDirectionCopiesPositionAndRepeat) {
  TestJob spec;
  spec.copies = 3;
  spec.position_x = 40;
  spec.position_y = 20;
  spec.repeat_width_mm = 250;  // 2500 pixels at 254 dpi
  MakeJob("5-1", spec);

  const std::optional<LayoutJob> made = MakeSingleImageLayout("5-1");
  ASSERT_TRUE(made.has_value());
  const std::optional<LayoutJob> read = ReadLayoutFile(made->name);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->title, "5-1");
  EXPECT_EQ(read->profile, "Silk 5-1");
  EXPECT_EQ(read->copies, 3);
  // The first mode of the family that fits, with the direction the image asked for (0 here).
  EXPECT_EQ(read->print_mode[0], 'A');
  EXPECT_EQ(read->print_mode[47], 0);
  ASSERT_EQ(read->images.size(), 1u);
  const LayoutImage& image = read->images[0];
  EXPECT_STREQ(image.name, "5-1");
  EXPECT_EQ(image.x, 40);
  EXPECT_EQ(image.y, 20);
  // The image keeps its own width of 1000 while the tiled width carries the repeat; the tiled
  // height stays 0 since only a repeat width was given.
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.tiled_width, 2500);
  EXPECT_EQ(image.tiled_height, 0);
  // Extents add the position to the span: 40 + 2500 across, 20 + the image height of 500 down.
  EXPECT_EQ(read->width_px, 40 + 2500);
  EXPECT_EQ(read->height_px, 20 + 500);
  // The thumbnail shows the preview's colours (stored B, G, R).
  bool coloured = false;
  // Pixels are four bytes apart, so the loop looks for any pixel with blue 50 and red 200.
  for (size_t p = 0; p + 2 < read->thumbnail.size(); p += 4) {
    coloured = coloured || (read->thumbnail[p] == 50 && read->thumbnail[p + 2] == 200);
  }
  EXPECT_TRUE(coloured);
}

TEST_F(SingleImageTest, RefusesWhatCannotBePrinted) {
  struct Case {
    const char* what;
    TestJob spec;
    bool exists;
  };
  TestJob unmatched;
  unmatched.selector_a = 99;
  TestJob receiving;
  receiving.state = storage::JobState::kReceiving;
  const Case cases[] = {{"missing", {}, false},
                        {"no print mode fits", unmatched, true},
                        {"still receiving", receiving, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each existing case first stores job 6-1 from its own spec; the missing case asks for 6-9,
    // which is never created.
    if (c.exists) MakeJob("6-1", c.spec);
    EXPECT_FALSE(MakeSingleImageLayout(c.exists ? "6-1" : "6-9").has_value());
  }
}

TEST_F(SingleImageTest, NoCopiesGiveOne) {
  TestJob spec;
  spec.copies = 0;
  MakeJob("7-1", spec);
  const auto made = MakeSingleImageLayout("7-1");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->copies, 1);
  EXPECT_EQ(made->images[0].x, 0) << "no position given: the origin";
}

}  // namespace
}  // namespace vellora::layout
