#pragma once

// The unit in which the image properties page shows repeat distances. The model keeps them in
// whole millimetres; the operator reads them in inches when the layout unit is inches,
// otherwise in millimetres or metres as the repeat unit says.

namespace vellora {

// Millimetres per display unit: 25.4 for inches, 1000 for metres, 1 for millimetres.
// `layout_unit` is the value of "Settings.Layout.Unit" (0 inches), `repeat_unit` that of
// "Settings.Layout.RepeatUnit" (1 metres).
double RepeatUnitFactor(int layout_unit, int repeat_unit);

// The display format of a repeat distance: whole millimetres, two decimals for the larger
// units (a whole number of metres or inches would hide most repeats).
const char* RepeatFormat(double factor);

// A repeat distance shown in the unit of `from_factor`, in the unit of `to_factor`.
double ConvertRepeat(double value, double from_factor, double to_factor);

}  // namespace vellora
