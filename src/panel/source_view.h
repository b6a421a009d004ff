#pragma once

#include <memory>

#include "panel/panel_views.h"

namespace vellora {

class VLpanel;

// Makes the source view (the source images queue's current list with the receiving list at its bottom) of the main page.
std::unique_ptr<PanelView> MakeSourceView(VLpanel& panel);

}  // namespace vellora
