#include "panel/main_page.h"

#include "ui/widget_flags.h"

namespace vellora {

void MainPage::DefineWidgets() {
  // FIXME: the main page's widgets, queue views and layout area come with the operator pages;
  // until then it shows the product's mark on the skin's page background.
  Add(kIdLogo, UI_FONT_NONE | UI_CENTER, Pixels(24), Pixels(12), 0, 0, "logo", "ID_LOGO");
}

}  // namespace vellora
