#include "panel/job_view.h"

namespace vellora {

std::unique_ptr<PanelView> MakeJobView(VLpanel& /*panel*/) { return std::make_unique<PanelView>(); }

}  // namespace vellora
