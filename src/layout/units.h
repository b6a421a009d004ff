#pragma once

// Lengths of the layout editor. The working set is kept in drawing units (the pixels of the
// layout area's drawing area on the main page), settings and repeats in millimetres, and layout
// files and the printer in printer pixels (dots) at a resolution in dots per inch.

#include <cstdint>

namespace vellora::layout {

// The drawing area's width, `mediaUnits`. The main page's layout area is 12 grid columns of
// 79 pixels less the panel frame's 3-pixel inset on either side (942 pixels); the drawing area
// is what the 40-pixel ruler down its left side leaves of it.
constexpr int32_t kGridColumnWidth = 79;
constexpr int32_t kLayoutAreaColumns = 12;
constexpr int32_t kFrameInset = 3;
constexpr int32_t kRulerWidth = 40;
constexpr int32_t kLayoutAreaWidth = kLayoutAreaColumns * kGridColumnWidth - 2 * kFrameInset;
constexpr int32_t kMediaUnits = kLayoutAreaWidth - kRulerWidth;
static_assert(kLayoutAreaWidth == 942 && kMediaUnits == 902);

// The media width parameter's lowest value. A width below it (the parameter is 0 until the
// printer reported its media) is taken as this, so that the scale never divides by zero.
constexpr double kMinMediaWidthMm = 10;

// `value` cut towards zero and held within int32_t; NaN gives 0. Untrusted sizes pass through
// the conversions below, and a double outside the integer's range must not reach a cast.
int32_t TruncateToInt32(double value);

// Millimetres to printer pixels, truncated; 0 for a resolution that is not positive.
int32_t MmToPixels(double mm, int resolution);
// Printer pixels to whole millimetres, rounded (int(0.5 + mm)); 0 for a resolution that is not
// positive.
int32_t PixelsToMm(int32_t pixels, int resolution);

// The scale between drawing units and millimetres for one media width. A value type; the
// editor replaces it when the media width changes.
class DrawingScale {
 public:
  explicit DrawingScale(double media_width_mm = 1800, int32_t media_units = kMediaUnits);

  double media_width_mm() const { return media_width_mm_; }
  int32_t media_units() const { return media_units_; }
  double mm_per_unit() const { return mm_per_unit_; }

  // Drawing units to printer pixels, truncated.
  int32_t UnitsToPixels(int32_t units, int resolution) const;
  // Printer pixels to drawing units, rounded to the nearest unit. Rounding rather than
  // truncating brings a position that went to pixels and back to the same unit, which the undo
  // history relies on: truncation both ways loses a unit at almost every position.
  int32_t PixelsToUnits(int32_t pixels, int resolution) const;
  // Millimetres to drawing units, truncated.
  int32_t MmToUnits(double mm) const;
  // Millimetres to drawing units as a real number (spacing between nested images).
  double MmToUnitsExact(double mm) const { return mm / mm_per_unit_; }

 private:
  double media_width_mm_;
  int32_t media_units_;
  double mm_per_unit_;
};

// The units in which the operator reads and types lengths: rulers in centimetres or inches,
// repeat distances in millimetres or metres. Everything in the model is millimetres; a length
// typed in a display unit is converted with ToMillimetres before it is compared with anything.
enum class LengthUnit { kMillimetre, kCentimetre, kMetre, kInch };
double ToMillimetres(double value, LengthUnit unit);
double FromMillimetres(double mm, LengthUnit unit);

}  // namespace vellora::layout
