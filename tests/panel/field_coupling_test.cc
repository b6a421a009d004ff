// The coupled fields of the image properties page and the units of its repeat distances, on
// plain values: each change of one field with the fields that follow it and its log line.
#include "panel/field_coupling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "panel/repeat_units.h"

namespace vellora {
namespace {

// A 100 x 50 mm image of 1000 x 500 printer pixels at the left edge of 902 mm of media.
ImageGeometry Image(double unit_factor = 1) {
  // unit_factor is the millimetres in one shown repeat unit; with 1000 a repeat of 0.5 is 500 mm,
  // five of the image's 100 mm widths.
  return {.width_mm = 100,
          .height_mm = 50,
          .width_px = 1000,
          .height_px = 500,
          .room_right_mm = 902,
          .unit_factor = unit_factor};
}

// Tile counts are the repeat over the image size rounded down, 250 / 100 giving 2 and 1500 / 50
// giving 30, and a tile count times the width is capped by room_right_mm, so 20 tiles give 902,
// not 2000. Steps are in pixels and fraction index n means 1/(n+1) of the pixel size, so 250 of
// 1000 is index 3 and index 7 of 500 gives 62.
TEST(FieldCoupling, EachChangeUpdatesTheFieldsThatFollowIt) {
  // Setting either axis' step or fraction clears the other axis' step and fraction, and
  // CoupleFields returns an empty log line for these changes.
  const struct {
    const char* what;
    int32_t changed;
    ImageFields before;  // with the changed field already set
    ImageFields after;
    std::string log;
    double unit_factor = 1;
  } cases[] = {
      // One case a row.
      // clang-format off
      {"X repeat gives whole X tiles", kFieldRepeatX, {.repeat_x = 300},
       {.repeat_x = 300, .tiles_x = 3}, "X repeat changed to 300.000"},
      {"X repeat between two tile counts", kFieldRepeatX, {.repeat_x = 250, .tiles_x = 7},
       {.repeat_x = 250, .tiles_x = 2}, "X repeat changed to 250.000"},
      {"X repeat in metres", kFieldRepeatX, {.repeat_x = 0.5},
       {.repeat_x = 0.5, .tiles_x = 5}, "X repeat changed to 0.500", 1000},
      {"Y repeat gives Y tiles of the image's length", kFieldRepeatY, {.repeat_y = 1500},
       {.repeat_y = 1500, .tiles_y = 30}, "Y repeat changed to 1500.000"},
      {"X tiles give the X repeat", kFieldTilesX, {.tiles_x = 4},
       {.repeat_x = 400, .tiles_x = 4}, "X N repeat changed to 4"},
      {"X tiles stop at the media's right edge", kFieldTilesX, {.tiles_x = 20},
       {.repeat_x = 902, .tiles_x = 20}, "X N repeat changed to 20"},
      {"X tiles in metres", kFieldTilesX, {.tiles_x = 3},
       {.repeat_x = 0.3, .tiles_x = 3}, "X N repeat changed to 3", 1000},
      {"Y tiles give the Y repeat", kFieldTilesY, {.tiles_y = 7},
       {.repeat_y = 350, .tiles_y = 7}, "Y N repeat changed to 7"},
      {"a quarter of the width as X step shows 1/4 and clears the Y step", kFieldStepX,
       {.step_x = 250, .step_y = 100, .fraction_y = 4}, {.step_x = 250, .fraction_x = 3}, ""},
      {"an X step that is no listed fraction shows <Other>", kFieldStepX, {.step_x = 300},
       {.step_x = 300, .fraction_x = kFractionOther}, ""},
      {"an X step wider than the image is no fraction either", kFieldStepX, {.step_x = 1500},
       {.step_x = 1500, .fraction_x = kFractionOther}, ""},
      {"no X step leaves the Y step alone", kFieldStepX,
       {.step_y = 100, .fraction_x = 3, .fraction_y = 4}, {.step_y = 100, .fraction_y = 4}, ""},
      {"a Y step clears the X step", kFieldStepY, {.step_x = 250, .step_y = 125, .fraction_x = 3},
       {.step_y = 125, .fraction_y = 3}, ""},
      {"X fraction 1/2 gives half the width and clears the Y step", kFieldFractionX,
       {.step_y = 50, .fraction_x = 1, .fraction_y = 7}, {.step_x = 500, .fraction_x = 1}, ""},
      {"Y fraction 1/8 gives an eighth of the height", kFieldFractionY, {.fraction_y = 7},
       {.step_y = 62, .fraction_y = 7}, ""},
      {"X fraction <Other> keeps the typed step", kFieldFractionX,
       {.step_x = 321, .fraction_x = kFractionOther},
       {.step_x = 321, .fraction_x = kFractionOther}, ""},
      {"X fraction 0 means no step", kFieldFractionX, {.step_x = 250}, {}, ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    ImageFields fields = c.before;
    EXPECT_EQ(CoupleFields(c.changed, fields, Image(c.unit_factor)), c.log) << c.what;
    // Only repeat_x is compared within rounding, since 3 tiles in metres reaches 0.3 by floating
    // arithmetic; copying the expected value into rest then lets the struct's equality compare
    // every other field exactly.
    EXPECT_DOUBLE_EQ(fields.repeat_x, c.after.repeat_x) << c.what;
    ImageFields rest = fields;
    rest.repeat_x = c.after.repeat_x;
    EXPECT_EQ(rest, c.after) << c.what;
  }
}

// Formats a distance with the printf format RepeatFormat picks for the factor; by the cases below,
// metres and inches read with two decimals and millimetres with none.
std::string Shown(double value, double factor) {
  char text[32];
  std::snprintf(text, sizeof text, RepeatFormat(factor), value);
  return text;
}

TEST(RepeatUnits, SwitchingTheUnitConvertsBothDistancesAndTheirFormat) {
  constexpr int kInch = 0, kCentimetre = 1, kMillimetre = 2;
  constexpr int kMillimetres = 0, kMetres = 1;
  const struct {
    const char* what;
    int layout_unit;
    int from_repeat_unit, to_repeat_unit;
    double x, y;                   // shown before
    std::string shown_x, shown_y;  // after
  } cases[] = {
      {"millimetres to metres", kMillimetre, kMillimetres, kMetres, 1500, 250, "1.50", "0.25"},
      {"metres to millimetres", kCentimetre, kMetres, kMillimetres, 1.5, 0.25, "1500", "250"},
      {"the same unit again", kMillimetre, kMetres, kMetres, 1.5, 0, "1.50", "0.00"},
      {"inches stay inches whatever the repeat unit", kInch, kMillimetres, kMetres, 2.5, 10, "2.50",
       "10.00"},
  };
  for (const auto& c : cases) {
    // RepeatUnitFactor gives millimetres per shown unit from the layout unit and repeat unit;
    // ChangeRepeatUnit rescales by from over to, so 1500 mm with factors 1 and 1000 becomes 1.5.
    const double from = RepeatUnitFactor(c.layout_unit, c.from_repeat_unit);
    const double to = RepeatUnitFactor(c.layout_unit, c.to_repeat_unit);
    ImageFields fields{.repeat_x = c.x, .repeat_y = c.y, .tiles_x = 2};
    ChangeRepeatUnit(fields, from, to);
    EXPECT_EQ(Shown(fields.repeat_x, to), c.shown_x) << c.what;
    EXPECT_EQ(Shown(fields.repeat_y, to), c.shown_y) << c.what;
    // Only the distances are converted; the tile count keeps its value.
    EXPECT_EQ(fields.tiles_x, 2) << c.what;
  }
  // Under inches the repeat unit does not change the factor, which is why the inch case keeps 2.5
  // and 10.
  EXPECT_DOUBLE_EQ(RepeatUnitFactor(kInch, kMillimetres), 25.4);
}

}  // namespace
}  // namespace vellora
