#pragma once

#include <functional>

#include "ui/page.h"

namespace vellora {

// "StartupPage": no widgets, the boot background over the whole panel. The panel's refresh
// leaves it for the main page once the printer is linked.
class StartupPage : public TQFpage {
 public:
  StartupPage() : TQFpage("StartupPage") {}

  void DrawBackground(TQFpanel& panel) override;
};

}  // namespace vellora
