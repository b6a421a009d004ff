#include "framework/panel_user.h"

namespace vellora {

PanelUser& ThePanelUser() {
  // Never destroyed: web threads may still read it while the process ends.
  static PanelUser* const user = new PanelUser();
  return *user;
}

}  // namespace vellora
