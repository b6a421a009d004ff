#include "panel/layout_area.h"

namespace vellora {

std::unique_ptr<PanelView> MakeLayoutArea(VLpanel& /*panel*/) { return std::make_unique<PanelView>(); }

}  // namespace vellora
