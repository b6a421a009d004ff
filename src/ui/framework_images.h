#pragma once

#include <map>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "ui/image_service.h"

namespace vellora {

// The button face states, in the order of their images; the third ("focused") reuses
// "enabled".
enum class FaceState { kDisabled = 0, kEnabled = 1, kFocused = 2, kPressed = 3, kHilight = 4 };

// The LED colours of buttons and round LEDs, by colour index.
inline constexpr const char* kButtonLedColours[] = {"FFD0D0D1", "FF00FF00", "FFFF0000",
                                                    "FFFFFF00", "FF0000FF"};
inline constexpr const char* kRoundLedColours[] = {"80808080", "FF00EE00", "FFFF0000",
                                                   "FFFFFF00", "FF0000FF", "FFB0B0B0"};

// Every name of the framework's common skin set (loaded on every skin change), with the
// optional ones ("BackGround", "TQF/Keyboard_ground") first.
const std::vector<std::string>& FrameworkImageNames();

// The common skin set: page background, popup, scroll bar, message box, button, LED, field,
// frame and bevel images.
//
// Threading: loaded on the window thread; the bitmaps it hands out stay valid.
class FrameworkImages {
 public:
  void Load(ImageService& images);

  // The named image of the set; an empty bitmap for a name outside it.
  gfx::SharedSurface Get(const std::string& name) const;
  const gfx::SharedSurface& background() const { return background_; }
  const gfx::SharedSurface& keyboard_ground() const { return keyboard_ground_; }
  gfx::SharedSurface ButtonFace(int style, FaceState state) const;
  gfx::SharedSurface InputField(int style, bool enabled) const;
  gfx::SharedSurface Rect(int style, bool filled) const;
  gfx::SharedSurface RoundLed(int colour, bool small) const;

 private:
  std::map<std::string, gfx::SharedSurface> images_;
  gfx::SharedSurface background_;
  gfx::SharedSurface keyboard_ground_;
};

}  // namespace vellora
