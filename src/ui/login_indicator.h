#pragma once

#include <string>

#include "gfx/surface.h"

namespace vellora {

class TQFpanel;

// A small label in the panel's top-right corner naming who is logged in and at which level,
// over every page; nothing is shown while nobody is. It follows the panel user, whether the
// login came from the panel or from the web page.
//
// Threading: window thread. Owned by the panel.
class LoginIndicator {
 public:
  explicit LoginIndicator(TQFpanel& panel) : panel_(panel) {}

  // Shows the panel user as it is now; does nothing when that is what is shown.
  void Update();

 private:
  void Show(const std::string& text);
  void Hide();

  TQFpanel& panel_;
  std::string shown_;  // the text on the panel; empty when hidden
  int overlay_ = 0;
  gfx::Surface picture_;  // panel-sized, made at the first login
};

}  // namespace vellora
