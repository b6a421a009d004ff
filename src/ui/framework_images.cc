/*
 * Lists and loads the framework's common skin images. MakeNames builds the list once: fixed names
 * first, then button face, LED, field, rectangle, bevel and round LED names by style and colour.
 * Load fetches every name but the first two through the image service, then loads the skin's
 * background and keyboard ground as optional images with fallbacks. The getters build a name from
 * style and state and look it up, so a name that was not loaded gives a shared empty bitmap
 * instead of null.
 */
#include "ui/framework_images.h"

#include <algorithm>

namespace vellora {
namespace {

// Indexed by FaceState; "enabled" appears twice so kFocused shares the enabled image.
constexpr const char* kFaceStates[] = {"disabled", "enabled", "enabled", "pressed", "hilight"};

std::vector<std::string> MakeNames() {
  std::vector<std::string> names = {"BackGround",
                                    "TQF/Keyboard_ground",
                                    "TQF/BackGround",
                                    "TQF/Popup_ground",
                                    "TQF/Popup_frame",
                                    "TQF/Popup_separator",
                                    "TQF/Scrollbar_container",
                                    "TQF/Scrollbar_handle",
                                    "TQF/Scrollbar_handle_h",
                                    "TQF/Scrollbar_up",
                                    "TQF/Scrollbar_down",
                                    "TQF/Scrollbar_left",
                                    "TQF/Scrollbar_right",
                                    "TQF/Error_ground",
                                    "TQF/Error_frame",
                                    "TQF/Confirm_ground",
                                    "TQF/Confirm_frame",
                                    "TQF/Info_ground",
                                    "TQF/Info_frame",
                                    "TQF/Button_lock",
                                    "TQF/Button_menu",
                                    "TQF/Button_clock"};
  for (int style = 1; style <= 2; ++style) {
    for (const char* state : kFaceStates) {
      const std::string name = "TQF/Button" + std::to_string(style) + "_" + state;
      // The repeated "enabled" would add a name twice; the find keeps each once, so style 1 adds
      // Button1_disabled, Button1_enabled, Button1_pressed and Button1_hilight.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  // Each button LED colour has a horizontal and a vertical image.
  for (const char* colour : kButtonLedColours) {
    names.push_back(std::string("TQF/Button_led#") + colour);
    names.push_back(std::string("TQF/Button_vled#") + colour);
  }
  for (int style = 1; style <= 2; ++style) {
    const std::string n = std::to_string(style);
    names.push_back("TQF/InputField" + n + "_disabled");
    names.push_back("TQF/InputField" + n + "_enabled");
    names.push_back("TQF/Rect" + n + "_empty");
    names.push_back("TQF/Rect" + n + "_filled");
  }
  // Bevels have three styles, where fields and rectangles have two.
  for (int style = 1; style <= 3; ++style) {
    names.push_back("TQF/Bevel" + std::to_string(style) + "_empty");
    names.push_back("TQF/Bevel" + std::to_string(style) + "_filled");
  }
  for (const char* colour : kRoundLedColours) {
    names.push_back(std::string("TQF/Led_Round[17,17]#") + colour);
    names.push_back(std::string("TQF/Led_Round[13,13]#") + colour);
  }
  return names;
}

}  // namespace

const std::vector<std::string>& FrameworkImageNames() {
  // Built on the first call; every later call returns the same list.
  static const std::vector<std::string> names = MakeNames();
  return names;
}

void FrameworkImages::Load(ImageService& images) {
  // Emptied first so images of the previous skin do not remain.
  images_.clear();
  const auto& names = FrameworkImageNames();
  // The first two are optional: the skin's own background and keyboard ground.
  for (size_t i = 2; i < names.size(); ++i) images_[names[i]] = images.Load(names[i]);
  background_ = images.Load("BackGround", true, true);
  // A skin without its own background falls back to the framework's.
  if (background_ == nullptr) background_ = images_["TQF/BackGround"];
  keyboard_ground_ = images.Load("TQF/Keyboard_ground", true, true);
  // Without a keyboard ground the background is used, whichever of the two that is.
  if (keyboard_ground_ == nullptr) keyboard_ground_ = background_;
}

gfx::SharedSurface FrameworkImages::Get(const std::string& name) const {
  auto it = images_.find(name);
  // An entry holding null counts as missing, as does an unknown name.
  if (it != images_.end() && it->second) return it->second;
  // One empty bitmap shared by every miss, created on the first.
  static const gfx::SharedSurface empty = std::make_shared<gfx::Surface>();
  return empty;
}

gfx::SharedSurface FrameworkImages::ButtonFace(int style, FaceState state) const {
  // Any style other than 2 maps to 1: 0 or 3 both give Button1.
  return Get("TQF/Button" + std::to_string(style == 2 ? 2 : 1) + "_" +
             kFaceStates[static_cast<int>(state)]);
}

gfx::SharedSurface FrameworkImages::InputField(int style, bool enabled) const {
  return Get("TQF/InputField" + std::to_string(style == 2 ? 2 : 1) +
             (enabled ? "_enabled" : "_disabled"));
}

gfx::SharedSurface FrameworkImages::Rect(int style, bool filled) const {
  return Get("TQF/Rect" + std::to_string(style == 2 ? 2 : 1) + (filled ? "_filled" : "_empty"));
}

gfx::SharedSurface FrameworkImages::RoundLed(int colour, bool small) const {
  // The colour index is clamped: -1 gives 0, and 9 gives 5, the last of the six colours.
  const int index = std::clamp(colour, 0, 5);
  return Get(std::string(small ? "TQF/Led_Round[13,13]#" : "TQF/Led_Round[17,17]#") +
             kRoundLedColours[index]);
}

}  // namespace vellora
