#pragma once

// How the fields of the image properties page follow one another: a repeat distance gives the
// tile count and the other way round, a step gives its fraction of the image and the other way
// round, and a step across excludes a step down. Pure values, so that the page only moves them
// between its parameters and the model.

#include <cstdint>
#include <string>

#include "core/settings.h"

namespace vellora {

// The page's fields; each widget id is the id of its parameter.
enum ImageField : int32_t {
  kFieldRepeatX = kIdImageDistance,
  kFieldRepeatY = kIdImageLength,
  kFieldStepX = kIdRepeatsX,
  kFieldStepY = kIdRepeatsY,
  kFieldTilesX = kIdImageStepPercent,
  kFieldTilesY = kIdImageStep,
  kFieldFractionX = kIdStepXChoice,
  kFieldFractionY = kIdStepYChoice,
};
static_assert(kFieldRepeatX == 52 && kFieldStepX == 54 && kFieldTilesX == 56 &&
              kFieldFractionX == 58);

// The choices of a fraction field: "0", "1/2" ... "1/8", "<Other>".
constexpr int kFractionNone = 0;
constexpr int kFractionOther = 8;

struct ImageFields {
  double repeat_x = 0;  // in the display unit (see repeat_units.h); 0 = no repeat
  double repeat_y = 0;
  int32_t tiles_x = 0;
  int32_t tiles_y = 0;
  int32_t step_x = 0;  // printer pixels
  int32_t step_y = 0;  // printer lines
  int fraction_x = kFractionNone;
  int fraction_y = kFractionNone;
  bool operator==(const ImageFields&) const = default;
};

// What the coupling needs to know of the image.
struct ImageGeometry {
  double width_mm = 0;  // one copy
  double height_mm = 0;
  int32_t width_px = 0;  // printer pixels and lines of one copy
  int32_t height_px = 0;
  double room_right_mm = 0;  // media width to the right of the image's left edge
  double unit_factor = 1;    // millimetres per display unit of the repeat distances
};

// Whole copies of `size_mm` within `repeat_mm`; 0 without a size.
int32_t TilesOf(double repeat_mm, double size_mm);
// The fraction choice whose step (`size` / (k + 1)) is `step`: kFractionNone for no step,
// kFractionOther for a step that is no listed fraction of the image.
int FractionOf(int32_t size, int32_t step);

// Updates the fields that follow field `id` after the operator changed it. Returns the log
// line of the change ("X repeat changed to 1500.000"), empty for changes that log none.
std::string CoupleFields(int32_t id, ImageFields& fields, const ImageGeometry& geometry);

// Converts both repeat distances when the display unit changes.
void ChangeRepeatUnit(ImageFields& fields, double from_factor, double to_factor);

}  // namespace vellora
