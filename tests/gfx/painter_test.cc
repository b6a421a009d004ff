// Drawing as the panel relies on it: fitted and partial bitmaps land exactly where asked, text
// cut with an ellipsis stays inside its rectangle, and the inverse highlight undoes itself.
#include "gfx/painter.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/font.h"
#include "gfx/image_file.h"

namespace vellora::gfx {
namespace {

// PackPixel takes alpha first, then red, green and blue, as the inversion check further down
// spells out channel by channel.
constexpr uint32_t kRed = PackPixel(255, 255, 0, 0);
constexpr uint32_t kGreen = PackPixel(255, 0, 255, 0);
constexpr uint32_t kBlue = PackPixel(255, 0, 0, 255);
constexpr uint32_t kWhite = PackPixel(255, 255, 255, 255);

// Writes rows directly and then calls MarkDirty, the order every test here keeps before a surface
// is drawn from.
Surface Filled(int width, int height, uint32_t pixel) {
  Surface s(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s.Row(y)[x] = pixel;
  }
  s.MarkDirty();
  return s;
}

// The rows and columns whose pixels are not fully transparent.
Rect PaintedBounds(const Surface& s) {
  // Flushed before reading, as the tests do after drawing; r grows by union with each pixel that
  // is not fully transparent, and the tests take an empty result to mean nothing was painted.
  s.Flush();
  Rect r;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if (PixelAlpha(s.Pixel(x, y)) != 0) r = r.Union({x, y, 1, 1});
    }
  }
  return r;
}

TEST(ScaleToFit, FitsUniformlyAndCentres) {
  const struct {
    Size image, box;
    Rect placed;
  } cases[] = {
      {{100, 50}, {40, 50}, {0, 15, 40, 20}},  // wide image in a tall box
      {{50, 100}, {40, 40}, {10, 0, 20, 40}},  // tall image in a square
      {{10, 10}, {40, 20}, {10, 0, 20, 20}},   // enlarged
      {{64, 32}, {64, 32}, {0, 0, 64, 32}},    // same size
  };
  // The scale is the smaller of the two ratios: 100x50 into 40x50 uses 0.4, giving 40x20 with (50
  // - 20) / 2 = 15 rows above; 10x10 into 40x20 uses 2, giving 20x20 with 10 columns on each side.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image.width << "x" << c.image.height << " into "
                                      << c.box.width << "x" << c.box.height);
    const Surface out =
        ScaleToFit(Filled(c.image.width, c.image.height, kRed), c.box.width, c.box.height);
    // The output takes the box's size, and its margins must stay transparent for PaintedBounds to
    // find the placed rectangle.
    ASSERT_EQ(out.size(), c.box);
    EXPECT_EQ(PaintedBounds(out), c.placed);
    // Opaque inside, not a faded copy.
    EXPECT_EQ(out.Pixel(c.placed.x + c.placed.width / 2, c.placed.y + c.placed.height / 2), kRed);
  }
}

TEST(ScaleToFit, KeepsTheImagesProportions) {
  // Left half red, right half blue: the halves stay halves of the fitted rectangle.
  Surface image(100, 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) image.Row(y)[x] = x < 50 ? kRed : kBlue;
  }
  image.MarkDirty();
  // The image becomes 40x20 on rows 15 to 34, so the colour boundary falls at column 20 and row 25
  // lies inside it.
  const Surface out = ScaleToFit(image, 40, 50);
  EXPECT_EQ(out.Pixel(5, 25), kRed);
  EXPECT_EQ(out.Pixel(15, 25), kRed);
  EXPECT_EQ(out.Pixel(25, 25), kBlue);
  EXPECT_EQ(out.Pixel(35, 25), kBlue);
}

TEST(Painter, DrawImagePartReadsOnlyTheGivenPart) {
  // Red and white neighbours must not bleed into a stretched copy of the green-blue middle.
  Surface strip(4, 1);
  strip.Row(0)[0] = kRed;
  strip.Row(0)[1] = kGreen;
  strip.Row(0)[2] = kBlue;
  strip.Row(0)[3] = kWhite;
  strip.MarkDirty();
  Surface target(40, 10);
  {
    Painter painter(target);
    // Part {1, 0, 2, 1} holds only the green and blue pixels; stretched to 30 columns from x = 5
    // its last column is x = 34, and the edge columns are checked on the top and bottom rows,
    // where sampling past the part would show.
    painter.DrawImagePart(strip, {1, 0, 2, 1}, {5, 0, 30, 10});
  }
  EXPECT_EQ(PaintedBounds(target), (Rect{5, 0, 30, 10}));
  for (int y : {0, 9}) {
    EXPECT_EQ(target.Pixel(5, y), kGreen);
    EXPECT_EQ(target.Pixel(34, y), kBlue);
  }
}

TEST(Painter, DrawImagePartOfTheSameSizeCopiesExactly) {
  Surface image(3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) image.Row(y)[x] = PackPixel(255, 80 * x, 80 * y, 7);
  }
  image.MarkDirty();
  Surface target(10, 10);
  {
    Painter painter(target);
    // At the same size, pixel (1, 1) lands on (4, 5) and (2, 2) on (5, 6) unchanged; the channels
    // are 0, 80 or 160.
    painter.DrawImagePart(image, {1, 1, 2, 2}, {4, 5, 2, 2});
  }
  EXPECT_EQ(target.Pixel(4, 5), image.Pixel(1, 1));
  EXPECT_EQ(target.Pixel(5, 6), image.Pixel(2, 2));
  EXPECT_EQ(PaintedBounds(target), (Rect{4, 5, 2, 2}));
}

TEST(Painter, InvertRectTwiceRestoresEveryPixel) {
  Surface s(8, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t a = static_cast<uint8_t>(255 - 30 * y);  // opaque down to half-transparent
      s.Row(y)[x] = PackPixel(a, a * x / 8, a - a * x / 8, a / 3);
    }
  }
  s.MarkDirty();
  const Surface before = s.Clone();
  Painter painter(s);
  // {2, -3, 20, 7} clips to columns 2 to 7 and rows 0 to 3, which the loop below covers; row 4
  // stays outside.
  painter.InvertRect({2, -3, 20, 7});  // reaches past the surface: clipped
  s.Flush();
  // Pixel (2, 0) is opaque, so inversion is plain 255 minus each colour channel.
  EXPECT_EQ(s.Pixel(2, 0),
            PackPixel(255, 255 - PixelRed(before.Pixel(2, 0)), 255 - PixelGreen(before.Pixel(2, 0)),
                      255 - PixelBlue(before.Pixel(2, 0))));
  EXPECT_EQ(s.Pixel(1, 0), before.Pixel(1, 0));  // left of the rectangle
  EXPECT_EQ(s.Pixel(2, 4), before.Pixel(2, 4));  // below it
  for (int y = 0; y < 4; ++y) {
    for (int x = 2; x < 8; ++x) {
      const uint32_t p = s.Pixel(x, y);
      EXPECT_LE(PixelRed(p), PixelAlpha(p));  // still a valid premultiplied pixel
    }
  }
  painter.InvertRect({2, -3, 20, 7});
  s.Flush();
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
  }
}

TEST(Painter, XorRectTwiceRestoresEveryPixel) {
  Surface s = Filled(8, 6, PackPixel(255, 10, 200, 90));
  const Surface before = s.Clone();
  Painter painter(s);
  // Clipped to columns 0 to 2 on rows 1 and 2; on this opaque surface each colour channel is XORed
  // with the colour, and a second pass gives it back.
  painter.XorRect({-2, 1, 5, 2}, Colour{245, 178, 190});  // reaches past the left: clipped
  s.Flush();
  EXPECT_EQ(s.Pixel(0, 1), PackPixel(255, 10 ^ 245, 200 ^ 178, 90 ^ 190));
  EXPECT_EQ(s.Pixel(3, 1), before.Pixel(3, 1));  // right of the rectangle
  painter.XorRect({-2, 1, 5, 2}, Colour{245, 178, 190});
  s.Flush();
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
  }
}

TEST(Painter, ClipAndConstantAlphaApplyToFillsAndImages) {
  Surface target = Filled(20, 10, PackPixel(255, 0, 0, 0));
  Painter painter(target);
  painter.SetClip({0, 0, 10, 10});
  painter.Fill(target.bounds(), {255, 255, 255});
  // The empty rectangle lifts the clip here: the image at x = 12 lies outside the old clip and is
  // still expected to draw.
  painter.SetClip({});
  // Alpha 128 on opaque red over black leaves red near 255 * 128 / 255 = 128; the 4x4 image covers
  // columns 12 to 15, so column 16 stays black.
  painter.DrawImage(Filled(4, 4, kRed), 12, 2, 128);
  target.Flush();
  EXPECT_EQ(target.Pixel(9, 5), kWhite);
  EXPECT_EQ(target.Pixel(10, 5), PackPixel(255, 0, 0, 0));  // outside the clip
  EXPECT_NEAR(PixelRed(target.Pixel(13, 3)), 128, 1);       // red at half strength over black
  EXPECT_EQ(target.Pixel(16, 3), PackPixel(255, 0, 0, 0));  // beside the image
}

class TextTest : public ::testing::Test {
 protected:
  // Each test gets a fresh 400x40 surface and a 20-pixel font; the ASSERT ends the test when the
  // font cannot be created.
  void SetUp() override {
    font_ = Font::Create("DejaVu Sans", 20);
    ASSERT_NE(font_, nullptr);
  }
  FontRef font_;
  Surface surface_{400, 40};
};

TEST_F(TextTest, MeasureGivesTheCellHeightAndGrowsWithTheText) {
  Painter painter(surface_);
  EXPECT_EQ(painter.MeasureText("abc"), (Size{0, 0}));  // no font yet
  painter.SetFont(font_);
  const Size one = painter.MeasureText("W");
  const Size two = painter.MeasureText("WW");
  // The height is the font's size, 20, and two W measure within one pixel of twice one.
  EXPECT_EQ(one.height, 20);
  EXPECT_GT(one.width, 5);
  EXPECT_NEAR(two.width, 2 * one.width, 1);
  EXPECT_EQ(painter.MeasureText("").width, 0);
}

TEST_F(TextTest, EllipsizeKeepsTheLongestPrefixThatFits) {
  Painter painter(surface_);
  painter.SetFont(font_);
  const std::string text = "Print queue \xc3\x84rger \xc3\xb6\xc3\xbc with a long name";  // UTF-8
  const int full = painter.MeasureText(text).width;
  EXPECT_EQ(painter.Ellipsize(text, full), text);  // fits: unchanged
  // Each width from just under the full one down to 35 pixels forces a cut.
  for (int width : {full - 1, full / 2, 120, 60, 35}) {
    SCOPED_TRACE(width);
    const std::string cut = painter.Ellipsize(text, width);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_LE(painter.MeasureText(cut).width, width);
    const std::string prefix = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    // Cut at a character: the next byte does not continue a UTF-8 sequence.
    EXPECT_NE(static_cast<unsigned char>(text[prefix.size()]) & 0xc0, 0x80);
    // The longest: one more character would not fit.
    size_t next = prefix.size() + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xc0) == 0x80) ++next;
    // next has skipped the continuation bytes, those with top bits 10, of the following character,
    // so this is the prefix one character longer.
    EXPECT_GT(painter.MeasureText(text.substr(0, next) + "...").width, width);
  }
}

TEST_F(TextTest, EllipsizedTextStaysInsideItsRectangle) {
  Painter painter(surface_);
  painter.SetFont(font_);
  painter.SetTextColour({255, 255, 255});
  // The box {10, 5, 150, 30} ends at x = 160 and y = 35, the limits checked below.
  painter.DrawText({10, 5, 150, 30}, "A text far wider than the rectangle it is given here",
                   HAlign::kLeft, VAlign::kMiddle, true);
  surface_.Flush();
  const Rect painted = PaintedBounds(surface_);
  ASSERT_FALSE(painted.empty());
  EXPECT_GE(painted.x, 10);
  EXPECT_LE(painted.right(), 160);
  EXPECT_GE(painted.y, 5);
  EXPECT_LE(painted.bottom(), 35);
}

TEST_F(TextTest, InvalidUtf8IsDrawnAndLeavesThePainterWorking) {
  // Text from outside (job names) may hold any bytes; one bad string must not end drawing.
  Painter painter(surface_);
  painter.SetFont(font_);
  painter.SetTextColour({255, 255, 255});
  const char* bad[] = {
      "ab\xff\xfe"
      "cd",
      "cut \xc3", "\xed\xa0\x80 surrogate", "\xc0\xaf overlong", "\xf4\x90\x80\x80 too high"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Each bad string still measures wider than zero, and at 400 pixels none is cut.
    EXPECT_GT(painter.MeasureText(text).width, 0);
    painter.DrawText({0, 0, 400, 40}, text, HAlign::kLeft, VAlign::kTop, true);
    EXPECT_EQ(painter.Ellipsize(text, 400), text);
  }
  // A fill and a measure after all the bad strings show the painter still works.
  painter.Fill({390, 30, 10, 10}, {255, 0, 0});
  EXPECT_GT(painter.MeasureText("abc").width, 0);
  surface_.Flush();
  EXPECT_EQ(surface_.Pixel(395, 35), kRed);
  EXPECT_FALSE(PaintedBounds(surface_).empty());
}

TEST_F(TextTest, AlignmentPlacesTheTextInTheRectangle) {
  const struct {
    HAlign h;
    VAlign v;
    bool near_left, near_right, near_top, near_bottom;
  } cases[] = {
      {HAlign::kLeft, VAlign::kTop, true, false, true, false},
      {HAlign::kRight, VAlign::kBottom, false, true, false, true},
      {HAlign::kCenter, VAlign::kMiddle, false, false, false, false},
  };
  // The limits are 10 pixels sideways and 6 up or down; the centred case expects the 16-pixel text
  // to be farther than both from every edge of the 300x40 box.
  const Rect box{50, 0, 300, 40};
  for (const auto& c : cases) {
    Surface s(400, 40);
    {
      Painter painter(s);
      painter.SetFont(FontRef(Font::Create("DejaVu Sans", 16)));
      painter.SetTextColour({255, 255, 255});
      painter.DrawText(box, "Hg", c.h, c.v, false);
    }
    const Rect r = PaintedBounds(s);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.x - box.x < 10, c.near_left);
    EXPECT_EQ(box.right() - r.right() < 10, c.near_right);
    EXPECT_EQ(r.y - box.y < 6, c.near_top);
    EXPECT_EQ(box.bottom() - r.bottom() < 6, c.near_bottom);
  }
}

}  // namespace
}  // namespace vellora::gfx
