/*
 * Runs the image properties page. Prepare reads one layout entry's repeat distances and steps into
 * an ImageFields value, together with the ImageGeometry that the coupling needs, and pushes both
 * into the page's parameters. While the operator edits, Command reads the parameters back and lets
 * CoupleFields or ChangeRepeatUnit update the dependent fields. It then logs the change line and
 * writes back only the parameters that differ. Apply looks the entry up again by its id, turns the
 * repeats into whole millimetres and hands the properties to the editor. Only a successful Prepare
 * sets entry_id_, and PrepareFields and Apply clear it, so Apply writes at most once per Prepare.
 */
#include "panel/image_properties_page.h"

#include <algorithm>
#include <array>

#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "layout/layout_editor.h"
#include "layout/layout_log.h"
#include "panel/repeat_units.h"
#include "ui/float_page.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Widget kinds as flag bits, so that Add can take them or-ed with the alignment and font flags.
constexpr uint32_t kLabel = static_cast<uint32_t>(WidgetKind::kLabel);
constexpr uint32_t kField = static_cast<uint32_t>(WidgetKind::kField);
constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kGroup = static_cast<uint32_t>(WidgetKind::kGroup);
constexpr uint32_t kSmallLabel = kLabel | UI_LEFT | UI_FONT_MEDIUM;
constexpr uint32_t kNumberField = kField | UI_RIGHT | UI_FONT_NONE;

// The coupled fields, in the order in which ValuesOf lists their values. Command handles only
// these ids and the unit selector, and WriteFields walks this array.
constexpr std::array<int32_t, 8> kFieldIds = {kFieldRepeatX,   kFieldRepeatY,  kFieldTilesX,
                                              kFieldTilesY,    kFieldStepX,    kFieldStepY,
                                              kFieldFractionX, kFieldFractionY};

TQFparameter& Parameter(int32_t id) { return TheParameters().ParameterById(id); }

// The values of the fields, in the order of kFieldIds.
std::array<double, kFieldIds.size()> ValuesOf(const ImageFields& f) {
  // The parameters hold every value as a number, so counts, steps and fraction choices are widened
  // to double.
  return {f.repeat_x,     f.repeat_y,     f.tiles_x * 1.0,    f.tiles_y * 1.0,
          f.step_x * 1.0, f.step_y * 1.0, f.fraction_x * 1.0, f.fraction_y * 1.0};
}

// Rounds to the nearest whole millimetre and counts negatives as 0: 1499.6 gives
// TruncateToInt32(1500.1) = 1500, and -3 gives 0.
int32_t WholeMillimetres(double value) {
  return layout::TruncateToInt32(std::max(value, 0.0) + 0.5);
}

}  // namespace

// Lays out the page in page units: a Repeat group with the two repeat fields, the unit selector
// and the tile counts, then a Step group with the pixel steps and their fraction choices. Each
// coupled field uses its parameter id as its widget id, which is how WriteFields finds its widget
// on the panel.
void UI_PAGE_ImageProperties::DefineWidgets() {
  Add(73, kLabel | UI_CENTER | UI_FONT_BIG, 0, 0, 5.8, 1, "", "ID_TEXT1", "Image properties");
  Add(0, kGroup | UI_FONT_MEDIUM, 0.5, 1.3, 4.8, 2.5, "", "", "Repeat");
  Add(83, kSmallLabel, 0.6, 1.5, 1.4, 0.5, "", "ID_TEXT11", "X");
  Add(kFieldRepeatX, kNumberField, 0.5, 2, 1.4, 0.5, "", "ID_IMAGE_PROP_REP_X", "X repeat");
  Add(84, kSmallLabel, 2.1, 1.5, 1.4, 0.5, "", "ID_TEXT12", "Y");
  Add(kFieldRepeatY, kNumberField, 2, 2, 1.4, 0.5, "", "ID_IMAGE_PROP_REP_Y", "Y repeat");
  // The unit selector is not a coupled field. Command handles its id separately and converts both
  // repeats.
  Add(kIdRepeatUnit, kField | UI_LEFT, 3.5, 2, 1.6, 0.5, "", "ID_REPEAT_UNIT", "<Unit>");
  Add(kFieldTilesX, kNumberField, 0.5, 3, 1.4, 0.5, "", "ID_IMAGE_PROP_REP_X_N", "Tiling X");
  Add(kFieldTilesY, kNumberField, 2, 3, 1.4, 0.5, "", "ID_IMAGE_PROP_REP_Y_N", "Tiling Y");
  Add(75, kSmallLabel, 3.5, 3, 1.4, 0.5, "", "ID_TEXT3", "Tiles");
  Add(0, kGroup, 0.5, 4.6, 4.8, 2.5, "", "", "Step");
  Add(85, kSmallLabel, 0.6, 4.7, 1.4, 0.5, "", "ID_TEXT13", "X");
  Add(kFieldStepX, kNumberField, 0.5, 5.2, 1.4, 0.5, "", "ID_IMAGE_PROP_STEP_X", "Step X");
  Add(86, kSmallLabel, 2.1, 4.7, 1.4, 0.5, "", "ID_TEXT14", "Y");
  Add(kFieldStepY, kNumberField, 2, 5.2, 1.4, 0.5, "", "ID_IMAGE_PROP_STEP_Y", "Step Y");
  Add(79, kSmallLabel, 3.5, 5.2, 1.4, 0.5, "", "ID_TEXT7", "Pixels");
  Add(kFieldFractionX, kField | UI_RIGHT, 0.5, 6.2, 1.4, 0.5, "", "ID_IMAGE_PROP_STEP_X_N");
  Add(kFieldFractionY, kField | UI_RIGHT, 2, 6.2, 1.4, 0.5, "", "ID_IMAGE_PROP_STEP_Y_N");
  Add(80, kSmallLabel, 3.5, 6.2, 1.4, 0.5, "", "ID_TEXT8", "Fraction");
  Add(64, kButton | UI_CENTER | UI_FONT_MEDIUM, 3.7, 7.7, 1.5, 0.75, "", TQFfloatpage::kCloseName,
      "Close");
}

// Millimetres per display unit, from the layout unit and repeat unit parameters, both truncated to
// choice numbers.
double UI_PAGE_ImageProperties::CurrentUnitFactor() const {
  return RepeatUnitFactor(static_cast<int>(Parameter(kIdLayoutUnit).value()),
                          static_cast<int>(Parameter(kIdRepeatUnit).value()));
}

bool UI_PAGE_ImageProperties::Prepare(size_t index) {
  // Cleared first, so that a failed Prepare leaves Apply nothing to write.
  entry_id_.reset();
  if (index >= editor_.entries().size()) {
    Log(layout::LayoutChannel(), "Image properties: no image %zu in the layout", index);
    return false;
  }
  const layout::LayoutEntry& entry = editor_.entries()[index];
  const layout::DrawingScale& scale = editor_.scale();
  ImageGeometry g;
  g.width_mm = entry.job->width_mm;
  g.height_mm = entry.job->height_mm;
  g.width_px = entry.job->header.width;
  g.height_px = entry.job->header.height;
  // Media width to the right of the image's left edge, with x converted from layout units. For
  // example, a 1600 mm medium with x = 200 units at 0.5 mm each gives 1500 mm, which caps the X
  // tile count's repeat.
  g.room_right_mm = scale.media_width_mm() - entry.properties.x * scale.mm_per_unit();
  g.unit_factor = CurrentUnitFactor();

  const layout::EntryProperties& p = entry.properties;
  ImageFields f;
  // The stored repeats are millimetres (factor 1) and are converted into the display unit.
  f.repeat_x = ConvertRepeat(p.repeat_width_mm, 1, g.unit_factor);
  f.repeat_y = ConvertRepeat(p.repeat_height_mm, 1, g.unit_factor);
  // Tile counts and fraction choices are not stored; they are derived here from the stored repeats
  // and steps.
  f.tiles_x = TilesOf(p.repeat_width_mm, g.width_mm);
  f.tiles_y = TilesOf(p.repeat_height_mm, g.height_mm);
  f.step_x = p.step_x;
  f.step_y = p.step_y;
  f.fraction_x = FractionOf(g.width_px, p.step_x);
  f.fraction_y = FractionOf(g.height_px, p.step_y);
  PrepareFields(f, g);
  // PrepareFields clears entry_id_, so the id must be set after that call.
  entry_id_ = entry.id;
  return true;
}

// Stores the values and writes them without a panel, so no widget is refreshed. It writes with all
// set, so every parameter is set even if it already holds the value.
void UI_PAGE_ImageProperties::PrepareFields(const ImageFields& fields,
                                            const ImageGeometry& geometry) {
  entry_id_.reset();
  geometry_ = geometry;
  fields_ = fields;
  // The repeat format follows geometry_.unit_factor, so geometry_ must be assigned before this
  // call.
  ShowRepeatFormat(nullptr);
  WriteFields(nullptr, true);
}

void UI_PAGE_ImageProperties::Apply() {
  // Nothing to write after PrepareFields or after a second Apply.
  if (!entry_id_) return;
  // The index used by Prepare is not kept. The id is looked up again so that the properties go to
  // the same image wherever it now sits.
  const std::optional<size_t> index = editor_.IndexOf(*entry_id_);
  entry_id_.reset();
  if (!index) {
    Log(layout::LayoutChannel(), "Image properties: the image left the layout");
    return;
  }
  // A copy of the entry's properties, so that the fields this page does not edit keep their
  // values.
  layout::EntryProperties p = editor_.entries()[*index].properties;
  // Converts from the display unit back to millimetres: a repeat of 1.5 with a factor of 1000
  // gives 1500 mm.
  p.repeat_width_mm = WholeMillimetres(fields_.repeat_x * geometry_.unit_factor);
  p.repeat_height_mm = WholeMillimetres(fields_.repeat_y * geometry_.unit_factor);
  // A negative step in the fields is stored as 0.
  p.step_x = std::max(fields_.step_x, 0);
  p.step_y = std::max(fields_.step_y, 0);
  // The editor records the undo step, and only when something differs.
  editor_.ChangeEntry(*index, p);
}

// Returns true for the unit selector and for the coupled fields, so other commands pass on.
// Asynchronous notices are declined.
bool UI_PAGE_ImageProperties::Command(TQFpanel& panel, int id, int64_t, bool async) {
  if (async) return false;
  if (id == kIdRepeatUnit) {
    // The parameters are read first, so the operator's latest edits are converted rather than the
    // older values in fields_.
    fields_ = ReadFields();
    const double factor = CurrentUnitFactor();
    // The old factor is still in geometry_, so the conversion must run before it is replaced. For
    // example, 1500 at factor 1 becomes 1.5 at factor 1000.
    ChangeRepeatUnit(fields_, geometry_.unit_factor, factor);
    geometry_.unit_factor = factor;
    ShowRepeatFormat(&panel);
    WriteFields(&panel, false);
    return true;
  }
  if (std::find(kFieldIds.begin(), kFieldIds.end(), id) == kFieldIds.end()) return false;
  fields_ = ReadFields();
  const std::string line = CoupleFields(id, fields_, geometry_);
  if (!line.empty()) Log(layout::LayoutChannel(), "%s", line.c_str());
  // Only parameters whose value differs from fields_ are written. The edited field usually still
  // matches and is skipped.
  WriteFields(&panel, false);
  return true;
}

// Integral fields are truncated from the parameter's double, so a typed tile count of 2.9 reads as
// 2.
ImageFields UI_PAGE_ImageProperties::ReadFields() const {
  ImageFields f;
  f.repeat_x = Parameter(kFieldRepeatX).value();
  f.repeat_y = Parameter(kFieldRepeatY).value();
  f.tiles_x = static_cast<int32_t>(Parameter(kFieldTilesX).value());
  f.tiles_y = static_cast<int32_t>(Parameter(kFieldTilesY).value());
  f.step_x = static_cast<int32_t>(Parameter(kFieldStepX).value());
  f.step_y = static_cast<int32_t>(Parameter(kFieldStepY).value());
  f.fraction_x = static_cast<int>(Parameter(kFieldFractionX).value());
  f.fraction_y = static_cast<int>(Parameter(kFieldFractionY).value());
  return f;
}

void UI_PAGE_ImageProperties::WriteFields(TQFpanel* panel, bool all) {
  const auto values = ValuesOf(fields_);
  for (size_t i = 0; i < kFieldIds.size(); ++i) {
    TQFparameter& parameter = Parameter(kFieldIds[i]);
    // Without all, a parameter that already holds its value is neither set nor refreshed.
    if (!all && parameter.value() == values[i]) continue;
    parameter.SetNumber(values[i]);
    // The coupled fields show their new values at once, not after the change notice.
    TQFwidget* widget = panel != nullptr ? panel->widget(kFieldIds[i]) : nullptr;
    if (widget != nullptr) widget->RefreshValue();
  }
}

// Sets both repeat fields' display format for the current factor. With a null panel only the
// parameters change; otherwise the widgets are redrawn too.
void UI_PAGE_ImageProperties::ShowRepeatFormat(TQFpanel* panel) {
  for (int32_t id : {kFieldRepeatX, kFieldRepeatY}) {
    Parameter(id).SetDisplayFormat(RepeatFormat(geometry_.unit_factor));
    TQFwidget* widget = panel != nullptr ? panel->widget(id) : nullptr;
    if (widget != nullptr) widget->RefreshValue();
  }
}

}  // namespace vellora
