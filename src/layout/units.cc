/*
 * Converts lengths between millimetres, the display units, printer pixels at a resolution in dots
 * per inch, and drawing units. DrawingScale holds the ratio of millimetres to drawing units for
 * one media width. Each conversion that ends in an integer passes through TruncateToInt32.
 */
#include "layout/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellora::layout {
namespace {

constexpr double kMmPerInch = 25.4;

// The number of millimetres in one of `unit`; a value outside the enum falls back to 1.
double MmPer(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::kMillimetre:
      return 1;
    case LengthUnit::kCentimetre:
      return 10;
    case LengthUnit::kMetre:
      return 1000;
    case LengthUnit::kInch:
      return kMmPerInch;
  }
  return 1;
}

}  // namespace

int32_t TruncateToInt32(double value) {
  // NaN is checked first because std::clamp would hand NaN on to the cast unchanged.
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(std::trunc(value), kLow, kHigh));
}

int32_t MmToPixels(double mm, int resolution) {
  if (resolution <= 0) return 0;
  // For example, 100 mm at 254 dpi gives 100 * 254 / 25.4 = 1000 pixels.
  return TruncateToInt32(mm * resolution / kMmPerInch);
}

int32_t PixelsToMm(int32_t pixels, int resolution) {
  if (resolution <= 0) return 0;
  // For example, 1000 pixels at 254 dpi gives 0.5 + 100 = 100.5, which truncates to 100 mm.
  return TruncateToInt32(0.5 + pixels * kMmPerInch / resolution);
}

// A non-finite or too small width becomes kMinMediaWidthMm, and units below 1 become 1, so
// mm_per_unit_ stays positive and finite. The defaults give 1800 / 902, about 1.996 mm per unit.
DrawingScale::DrawingScale(double media_width_mm, int32_t media_units)
    : media_width_mm_(std::isfinite(media_width_mm) ? std::max(media_width_mm, kMinMediaWidthMm)
                                                    : kMinMediaWidthMm),
      media_units_(std::max(media_units, 1)),
      mm_per_unit_(media_width_mm_ / media_units_) {}

int32_t DrawingScale::UnitsToPixels(int32_t units, int resolution) const {
  return MmToPixels(units * mm_per_unit_, resolution);
}

int32_t DrawingScale::PixelsToUnits(int32_t pixels, int resolution) const {
  if (resolution <= 0) return 0;
  return TruncateToInt32(std::round(pixels * kMmPerInch / resolution / mm_per_unit_));
}

int32_t DrawingScale::MmToUnits(double mm) const { return TruncateToInt32(mm / mm_per_unit_); }

double ToMillimetres(double value, LengthUnit unit) { return value * MmPer(unit); }
double FromMillimetres(double mm, LengthUnit unit) { return mm / MmPer(unit); }

}  // namespace vellora::layout
