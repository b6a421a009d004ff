#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "icon_font.h"

namespace vellora::skin {

// One picture of the skin: its base name (the file name without ".png", folders allowed, as
// "TQF/Icon_OK") and the code that draws it at its natural size.
struct SkinImage {
  std::string name;
  std::function<gfx::Surface()> draw;
};

// The toolkit's common set: button faces, fields, frames, LEDs, popups, message boxes,
// scroll bars and the keyboard's pictures (all under "TQF/"), and the LED widget's own
// "Led_Round".
std::vector<SkinImage> ToolkitImages(const IconFont& icons);
// The application's pictures: swipe buttons, toolbars, tabs, state icons, rulers and marks.
std::vector<SkinImage> ApplicationImages(const IconFont& icons);
// Full-screen backgrounds and the logo.
std::vector<SkinImage> BackgroundImages(const IconFont& icons);

// Everything above, in that order.
std::vector<SkinImage> AllImages(const IconFont& icons);

// The font list of the skin ("KEY,face name,height" lines).
std::string FontsList();

// The logo's wordmark in a given height, light or dark, for the logo image and the start-up
// background.
gfx::Surface Wordmark(int height, bool on_dark);

}  // namespace vellora::skin
