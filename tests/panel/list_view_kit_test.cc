/*
 * Drives the list view's helpers directly with a fake measure of eight pixels per byte, so each
 * expected text, offset and index can be traced by hand. It covers shortened names, date, duration
 * and size texts, swipe damping and button hit tests, the scroll offset with its overshoot and
 * thumb, and the thumbnail cache.
 */
#include "panel/list_view_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vellora::listview {
namespace {

// Eight pixels per byte: a stand-in for a font's measure.
int ByteWidth(std::string_view text) { return static_cast<int>(text.size()) * 8; }

TEST(ShortenMiddle, KeepsTheEndsAroundTheGap) {
  EXPECT_EQ(ShortenMiddle("short", 100, ByteWidth), "short");
  // At 8 pixels a byte, 160 pixels hold 20 bytes; the five-byte gap takes 5 of them, leaving 15
  // for the two ends.
  const std::string shown = ShortenMiddle("flowers_on_blue_ground_1800mm.prt", 160, ByteWidth);
  EXPECT_LE(ByteWidth(shown), 160);
  EXPECT_EQ(shown.substr(0, 4), "flow");
  EXPECT_NE(shown.find(" ... "), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 4), ".prt");
  // Nothing fits: the gap alone, never an endless loop.
  EXPECT_EQ(ShortenMiddle("abcdef", 1, ByteWidth), " ... ");
}

TEST(ShortenMiddle, CutsBetweenCharacters) {
  const std::string text = "\xC3\xA9t\xC3\xA9_\xC3\xA0_Z\xC3\xBCrich_\xC3\xA9t\xC3\xA9";
  const std::string shown = ShortenMiddle(text, 100, ByteWidth);
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<uint8_t>(shown[i]);
    // No continuation byte follows an ASCII byte: every multi-byte character stayed whole.
    if ((byte & 0xC0) == 0x80) {
      // A byte of the form 10xxxxxx continues a character, so it must follow another byte of 0x80
      // or more.
      EXPECT_GE(static_cast<uint8_t>(shown[i - 1]), 0x80) << i;
    }
  }
}

TEST(Formats, DatesDurationsAndSizes) {
  // Setting TZ to UTC and calling tzset makes FormatDate's result the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatDate(1'765'000'000), "06/12/25 05:46");
  struct {
    int64_t seconds;
    const char* text;
  } const durations[] = {{0, "0:00:00"},          {59, "0:00:59"},          {3600 + 62, "1:01:02"},
                         {86399, "23:59:59"},     {86400, "1:00:00:00"},    {-5, "0:00:00"},
                         {3 * 86400 + 7, "3:00:00:07"}};
  for (const auto& c : durations) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;

  // 42520 / 600 × 25.4 ≈ 1800.01 for the width, and 1600 / 600 × 25.4 ≈ 67.7 for the height, which
  // shows as 68.
  const SizeMm size = SizeOf(42520, 1600, 600, 600);
  EXPECT_NEAR(size.width, 1800.01, 0.01);
  EXPECT_EQ(FormatSize(size, false), "<Size>: 1800 x 68 mm");
  EXPECT_EQ(FormatSize(size, true), "<Size>: 1.800 x 0.1 m");
  EXPECT_EQ(FormatSize(SizeOf(100, 100, 0, 0), false), "<Size>: 0 x 0 mm");
}

TEST(Gestures, DampingSnapAndButtons) {
  // Up to the limit of 160 the value passes through unchanged; past it only the excess is damped.
  EXPECT_DOUBLE_EQ(Damp(100, 160), 100);
  EXPECT_DOUBLE_EQ(Damp(-100, 160), -100);
  EXPECT_NEAR(Damp(160 + 100, 160), 160 + 25.12, 0.01);  // 100^0.7
  EXPECT_NEAR(Damp(-(160 + 100), 160), -(160 + 25.12), 0.01);
  EXPECT_EQ(SnapSwipe(159.9, 160), 0);
  EXPECT_EQ(SnapSwipe(175, 160), 160);
  struct {
    int distance, width, count, button;
  } const taps[] = {{0, 80, 2, 0},  {1, 80, 2, 1},   {80, 80, 2, 1}, {81, 80, 2, 2},
                    {160, 80, 2, 2}, {161, 80, 2, 0}, {50, 80, 1, 1}, {81, 80, 1, 0}};
  // With two 80-pixel buttons, 1 to 80 hits button 1 and 81 to 160 hits button 2, while 0 or
  // anything past 160 hits none.
  for (const auto& t : taps) {
    EXPECT_EQ(ButtonAt(t.distance, t.width, t.count), t.button) << t.distance << "/" << t.count;
  }
}

TEST(Scroll, DampsBeyondTheEndsAndSpringsBack) {
  Scroll scroll;
  scroll.SetExtent(1000, 400);
  EXPECT_EQ(scroll.min_offset(), -600);
  scroll.Begin(300);
  scroll.DragTo(200);
  EXPECT_EQ(scroll.offset(), -100);
  scroll.DragTo(300 + 100);  // 100 pixels beyond the top
  // The 100 pixels of overshoot damp to 100^0.7 ≈ 25, and End springs back to the nearest end.
  EXPECT_EQ(scroll.offset(), 25);
  scroll.End();
  EXPECT_EQ(scroll.offset(), 0);
  scroll.Begin(300);
  scroll.DragTo(300 - 700);  // 100 beyond the bottom
  EXPECT_EQ(scroll.offset(), -625);
  scroll.End();
  EXPECT_EQ(scroll.offset(), -600);
  // A shorter list keeps the offset in range.
  scroll.SetExtent(500, 400);
  EXPECT_EQ(scroll.offset(), -100);
  scroll.SetExtent(100, 400);
  EXPECT_EQ(scroll.offset(), 0);
}

TEST(Scroll, BarThumb) {
  Scroll scroll;
  scroll.SetExtent(499, 400);
  EXPECT_FALSE(scroll.HasBar());
  scroll.SetExtent(1600, 400);
  ASSERT_TRUE(scroll.HasBar());
  scroll.Set(-800);
  // The thumb is 400 × 400 / 1600 = 100 long; at -800 of -1200 its top sits 2/3 of the way along
  // the free 300 pixels.
  EXPECT_EQ(scroll.thumb().length, 100);
  EXPECT_EQ(scroll.thumb().top, 200);
  // The bar position is taken as the thumb's centre, so 250 - 50 = 200 maps back to -800, and
  // positions past either end clamp to 0 and -1200.
  EXPECT_EQ(scroll.OffsetForBar(250), -800);
  EXPECT_EQ(scroll.OffsetForBar(0), 0);
  EXPECT_EQ(scroll.OffsetForBar(400), -1200);
}

TEST(ThumbnailCache, ScalesOnceAndForgetsDroppedEntries) {
  std::vector<uint8_t> red(100 * 100 * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255;
  ThumbnailCache cache;
  const gfx::Surface& small = cache.Get("a", 50, red.data());
  ASSERT_EQ(small.width(), 50);
  small.Flush();
  EXPECT_EQ(small.Pixel(25, 25), 0xFFFF0000u);
  // Cached: the bitmap is not read again.
  EXPECT_EQ(&cache.Get("a", 50, nullptr), &small);
  EXPECT_TRUE(cache.Get("b", 50, nullptr).empty());
  cache.Get("b", 20, red.data());
  // Retain keeps only the keys the predicate accepts, so "a" is gone afterwards.
  cache.Retain([](const std::string& key) { return key == "b"; });
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.Get("a", 50, nullptr).empty());
}

}  // namespace
}  // namespace vellora::listview
