// The floating pages that VLpanel opens over the main page.
#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/vl_panel.h"
#include "ui/float_page.h"

namespace vellora {
namespace {

double SettingValue(int32_t id) { return TheParameters().ParameterById(id).value(); }

}  // namespace

int VLpanel::OpenSettings() {
  const double width_before = SettingValue(kIdMediaWidth);
  const int result = FloatPage(*this, UI_PAGE_Settings::kName);
  if (result != 1) return result;
  layout_editor_.SetSpacing(SettingValue(kIdNestingXspacing), SettingValue(kIdNestingYspacing));
  ApplyMediaWidth(width_before);
  return result;
}

void VLpanel::ApplyMediaWidth(double width_before) {
  const double width = SettingValue(kIdMediaWidth);
  if (width == width_before || width <= 0) return;
  // The images keep their millimetre sizes on media of another width: scale, then place them
  // again so that none overlaps or runs off the media.
  layout_editor_.SetMediaWidth(width);
  layout_editor_.NestAll();
}

int VLpanel::OpenImageProperties(size_t entry) {
  if (!image_properties_page_.Prepare(entry)) return 0;
  const int result = FloatPage(*this, UI_PAGE_ImageProperties::kName);
  // When the whole panel ends instead, nothing is written back.
  if (result == 1) image_properties_page_.Apply();
  return result;
}

}  // namespace vellora
