#include "panel/startup_page.h"

#include "framework/panel_commands.h"
#include "panel/vl_panel.h"

namespace vellora {

void StartupPage::DrawBackground(TQFpanel& panel) {
  const gfx::SharedSurface boot = panel.LoadImage("BootGround");
  panel.SetBackground(boot->empty() ? nullptr : boot.get());
}

void StartupPage::PageRefresh(TQFpanel& /*panel*/, bool /*tick*/) {
  if (VLpanel::link_state() < 2 || panel_.leaving_startup_page()) return;
  panel_.BuildPrintModeChoices();
  // A job left in Active by the previous run prints again from its beginning.
  if (panel_.active_job_waiting()) panel_.PostCommand(kCommandPrintActive, 0);
  panel_.ShowMainPage();
}

}  // namespace vellora
