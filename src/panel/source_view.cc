#include "panel/source_view.h"

namespace vellora {

std::unique_ptr<PanelView> MakeSourceView(VLpanel& /*panel*/) { return std::make_unique<PanelView>(); }

}  // namespace vellora
