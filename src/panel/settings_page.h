#pragma once

#include "ui/page.h"

namespace vellora {

// "Settings": a floating page with the layout settings (media width, nesting spacing, repeat
// unit). Its fields edit the parameters directly; what the layout does with a new media width is
// the caller's part once the page has closed (VLpanel::OpenSettings).
class UI_PAGE_Settings : public TQFpage {
 public:
  static constexpr const char* kName = "Settings";
  // The unit the media width and the spacings are given in.
  static constexpr const char* kLengthUnit = "mm";

  UI_PAGE_Settings() : TQFpage(kName) {}

 protected:
  void DefineWidgets() override;
  void Shown(TQFpanel& panel) override;
};

}  // namespace vellora
