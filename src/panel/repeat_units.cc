/*
 * Converts repeat distances between millimetres and the display unit: inches whenever the layout
 * unit is 0, otherwise metres for repeat unit 1 and millimetres for any other; for example, 2.5 m
 * is 2.5 × 1000 / 1 = 2500 mm.
 */
#include "panel/repeat_units.h"

namespace vellora {

double RepeatUnitFactor(int layout_unit, int repeat_unit) {
  if (layout_unit == 0) return 25.4;
  return repeat_unit == 1 ? 1000 : 1;
}

const char* RepeatFormat(double factor) { return factor == 1 ? "%.0f" : "%.2f"; }

double ConvertRepeat(double value, double from_factor, double to_factor) {
  if (from_factor <= 0 || to_factor <= 0) return value;
  return value * from_factor / to_factor;
}

}  // namespace vellora
