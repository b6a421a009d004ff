#pragma once

#include <memory>

#include "panel/panel_views.h"

namespace vellora {

class VLpanel;

// Makes the layout area (the rulers, the grid and the layout being composed) of the main page.
std::unique_ptr<PanelView> MakeLayoutArea(VLpanel& panel);

}  // namespace vellora
