#include "panel/vl_panel.h"

namespace vellora {

VLpanel::~VLpanel() { StopWorker(); }

void VLpanel::OnCommand(int /*id*/, int64_t /*parameter*/, bool /*async*/) {
  // FIXME: the pages handle the application's commands once the panel is drawn.
}

}  // namespace vellora
