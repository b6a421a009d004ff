#pragma once

#include "ui/page.h"

namespace vellora {

class VLpanel;

// "StartupPage": no widgets, the boot background over the whole panel. Shown from the start
// until the printer's link state reaches 2, and again when the link is lost. On every refresh
// once linked it builds the print mode choices, has a job left in Active printed again and
// gives way to the main page.
class StartupPage : public TQFpage {
 public:
  explicit StartupPage(VLpanel& panel) : TQFpage("StartupPage"), panel_(panel) {}

  void DrawBackground(TQFpanel& panel) override;
  void PageRefresh(TQFpanel& panel, bool tick) override;

 private:
  VLpanel& panel_;
};

}  // namespace vellora
