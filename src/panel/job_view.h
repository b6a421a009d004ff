#pragma once

#include <memory>

#include "panel/panel_views.h"

namespace vellora {

class VLpanel;

// Makes the job view (the job queue's current list under its tabs, with the active job line) of the main page.
std::unique_ptr<PanelView> MakeJobView(VLpanel& panel);

}  // namespace vellora
