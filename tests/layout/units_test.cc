#include "layout/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellora::layout {
namespace {

TEST(UnitsTest, ConversionsTruncateOrRoundAsEachDirectionRequires) {
  const DrawingScale scale(1804, 902);  // 2 mm per unit
  EXPECT_DOUBLE_EQ(scale.mm_per_unit(), 2.0);
  EXPECT_EQ(scale.UnitsToPixels(10, 254), 200);
  EXPECT_EQ(scale.UnitsToPixels(10, 600), 472);  // 472.44 truncated
  EXPECT_EQ(scale.MmToUnits(19.9), 9);
  EXPECT_EQ(scale.PixelsToUnits(472, 600), 10);  // 9.99 rounded, not truncated to 9
  EXPECT_EQ(MmToPixels(100, 600), 2362);         // 2362.2
  EXPECT_EQ(PixelsToMm(2362, 600), 100);         // 99.99 + 0.5
  EXPECT_EQ(PixelsToMm(2353, 600), 100);         // 99.61: rounds up
  EXPECT_EQ(PixelsToMm(2350, 600), 99);          // 99.48
}

// Every position that the undo history stores in printer pixels comes back to the same drawing
// unit, at any media width and resolution the printer offers.
TEST(UnitsTest, UnitsGoingToPixelsAndBackAreUnchanged) {
  for (double media : {500.0, 1000.0, 1600.0, 1800.0}) {
    const DrawingScale scale(media);
    for (int resolution : {150, 254, 300, 360, 600, 720, 1200}) {
      for (int32_t units = -100; units <= 20000; ++units) {
        int32_t pixels = scale.UnitsToPixels(units, resolution);
        ASSERT_EQ(scale.PixelsToUnits(pixels, resolution), units)
            << "media " << media << " resolution " << resolution;
      }
    }
  }
}

TEST(UnitsTest, RepeatMillimetresSurvivePixelsAndBack) {
  for (int resolution : {150, 254, 300, 600, 720, 1200}) {
    for (int32_t mm = 0; mm <= 20000; ++mm) {
      ASSERT_EQ(PixelsToMm(MmToPixels(mm, resolution), resolution), mm) << resolution;
    }
  }
}

TEST(UnitsTest, UnusableInputsGiveZeroOrLimitsInsteadOfFaults) {
  const DrawingScale unset(0);  // the media width before the printer reported it
  EXPECT_DOUBLE_EQ(unset.media_width_mm(), kMinMediaWidthMm);
  EXPECT_GT(unset.mm_per_unit(), 0);
  EXPECT_DOUBLE_EQ(DrawingScale(std::nan("")).media_width_mm(), kMinMediaWidthMm);
  EXPECT_EQ(MmToPixels(100, 0), 0);
  EXPECT_EQ(PixelsToMm(100, -5), 0);
  EXPECT_EQ(unset.PixelsToUnits(100, 0), 0);
  EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
  EXPECT_EQ(TruncateToInt32(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncateToInt32(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(TruncateToInt32(-2.7), -2);
  EXPECT_EQ(MmToPixels(1e12, 1200), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace vellora::layout
