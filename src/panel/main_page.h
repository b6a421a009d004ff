#pragma once

#include "ui/page.h"

namespace vellora {

// "MainPage": the operator's page once the printer is linked. Its widgets, views and layout
// area are built on this frame.
class MainPage : public TQFpage {
 public:
  static constexpr int kIdLogo = 1;

  MainPage() : TQFpage("MainPage") {}

  void DefineWidgets() override;
};

}  // namespace vellora
