#include "panel/field_coupling.h"

#include <algorithm>
#include <cstdio>

#include "panel/repeat_units.h"

namespace vellora {
namespace {

// A count of copies is whole; the small allowance keeps 1500 / 500 from becoming 2.999... .
constexpr double kWholeAllowance = 1e-9;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatCount(const char* format, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The step fields of one axis, and those of the other axis that a step there clears (the
// pattern moves either across or down, never both).
struct StepAxis {
  int32_t size;  // printer pixels (across) or lines (down) of one copy
  int32_t& step;
  int& fraction;
  int32_t& other_step;
  int& other_fraction;
  void ClearOther() {
    other_step = 0;
    other_fraction = kFractionNone;
  }
};

StepAxis AxisOf(int32_t id, ImageFields& f, const ImageGeometry& g) {
  if (id == kFieldStepX || id == kFieldFractionX) {
    return {g.width_px, f.step_x, f.fraction_x, f.step_y, f.fraction_y};
  }
  return {g.height_px, f.step_y, f.fraction_y, f.step_x, f.fraction_x};
}

// A step typed: its fraction follows.
void StepChanged(StepAxis axis) {
  axis.fraction = FractionOf(axis.size, axis.step);
  if (axis.step != 0) axis.ClearOther();
}

// A fraction chosen: its step follows. "<Other>" keeps the step the operator typed; "0" means
// no step.
void FractionChanged(StepAxis axis) {
  if (axis.fraction == kFractionOther) return;
  if (axis.fraction <= kFractionNone || axis.fraction > kFractionOther) {
    axis.step = 0;
    return;
  }
  axis.step = axis.size / (axis.fraction + 1);
  axis.ClearOther();
}

}  // namespace

int32_t TilesOf(double repeat_mm, double size_mm) {
  if (size_mm <= 0 || !(repeat_mm > 0)) return 0;
  return static_cast<int32_t>(std::min(repeat_mm / size_mm + kWholeAllowance, 1e9));
}

int FractionOf(int32_t size, int32_t step) {
  if (step == 0) return kFractionNone;
  for (int k = 1; k < kFractionOther; ++k) {
    if (size / (k + 1) == step) return k;
  }
  return kFractionOther;
}

std::string CoupleFields(int32_t id, ImageFields& f, const ImageGeometry& g) {
  switch (id) {
    case kFieldRepeatX:
      f.tiles_x = TilesOf(f.repeat_x * g.unit_factor, g.width_mm);
      return Format("X repeat changed to %.3f", f.repeat_x);
    case kFieldRepeatY:
      f.tiles_y = TilesOf(f.repeat_y * g.unit_factor, g.height_mm);
      return Format("Y repeat changed to %.3f", f.repeat_y);
    case kFieldTilesX: {
      // The copies end at the media's right edge.
      const double mm = std::min(f.tiles_x * g.width_mm, std::max(g.room_right_mm, 0.0));
      f.repeat_x = ConvertRepeat(mm, 1, g.unit_factor);
      return FormatCount("X N repeat changed to %d", f.tiles_x);
    }
    case kFieldTilesY:
      f.repeat_y = ConvertRepeat(f.tiles_y * g.height_mm, 1, g.unit_factor);
      return FormatCount("Y N repeat changed to %d", f.tiles_y);
    case kFieldStepX:
    case kFieldStepY:
      StepChanged(AxisOf(id, f, g));
      return "";
    case kFieldFractionX:
    case kFieldFractionY:
      FractionChanged(AxisOf(id, f, g));
      return "";
    default:
      return "";
  }
}

void ChangeRepeatUnit(ImageFields& fields, double from_factor, double to_factor) {
  fields.repeat_x = ConvertRepeat(fields.repeat_x, from_factor, to_factor);
  fields.repeat_y = ConvertRepeat(fields.repeat_y, from_factor, to_factor);
}

}  // namespace vellora
