#include "panel/startup_page.h"

#include "ui/panel.h"

namespace vellora {

void StartupPage::DrawBackground(TQFpanel& panel) {
  const gfx::SharedSurface boot = panel.LoadImage("BootGround");
  panel.SetBackground(boot->empty() ? nullptr : boot.get());
}

}  // namespace vellora
