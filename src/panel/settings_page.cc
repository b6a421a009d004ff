/*
 * Lays out the floating settings page and refreshes its unit field when the page is shown.
 * DefineWidgets places a centred title, captioned groups with id 0, right-aligned fields tied to
 * their parameter ids, and a close button. Shown writes kLengthUnit into the kIdImageName
 * parameter and redraws that field.
 */
#include "panel/settings_page.h"

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "ui/float_page.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

constexpr uint32_t kField = static_cast<uint32_t>(WidgetKind::kField) | UI_RIGHT;
constexpr uint32_t kGroup = static_cast<uint32_t>(WidgetKind::kGroup);

}  // namespace

void UI_PAGE_Settings::DefineWidgets() {
  Add(73, static_cast<uint32_t>(WidgetKind::kLabel) | UI_CENTER | UI_FONT_BIG, 0, 0, 4, 1, "",
      "ID_TEXT1", "<Settings>");
  Add(0, kGroup | UI_FONT_MEDIUM, 0.5, 1.5, 3, 1, "", "", "<Layout>");
  Add(kIdMediaWidth, kField, 0.5, 1.5, 1.5, 1, "", "ID_PRINTING_WIDTH", "<Media width>");
  Add(kIdImageName, kField, 2, 1.5, 1.5, 1, "", "ID_XXX1", "<Unit>");
  Add(0, kGroup, 0.5, 3.5, 3, 1, "", "", "<Auto nesting>");
  Add(kIdNestingXspacing, kField, 0.5, 3.5, 1.5, 1, "", "ID_NEST_X", "<X Spacing (mm)>");
  Add(kIdNestingYspacing, kField, 2, 3.5, 1.5, 1, "", "ID_NEST_Y", "<Y Spacing (mm)>");
  Add(0, kGroup, 0.5, 5.5, 3, 1, "", "", "<Repeat unit>");
  Add(kIdRepeatUnit, kField, 0.5, 5.5, 3, 1, "", "ID_REPEAT_UNIT", "<Unit>");
  Add(64, static_cast<uint32_t>(WidgetKind::kButton) | UI_CENTER | UI_FONT_MEDIUM, 2, 7, 1.5, 0.75,
      "", TQFfloatpage::kCloseName, "Close");
}

void UI_PAGE_Settings::Shown(TQFpanel& panel) {
  // The text is set on the parameter rather than on the widget, so the value stays in the
  // registry. The refresh below only makes the field show it now.
  TheParameters().ParameterById(kIdImageName).SetText(kLengthUnit);
  // Shown at once rather than after the change notice reaches the window thread.
  if (TQFwidget* unit = panel.widget(kIdImageName)) unit->RefreshValue();
}

}  // namespace vellora
