/*
 * Draws a button as a skin face picked by its state, with its content shifted one pixel when
 * pressed, an optional round LED at the left, then its own image and texts in the space left. A
 * press only shows the pressed look. The release clears it and issues the command only when the
 * finger is still inside.
 */
#include "ui/button.h"

#include <algorithm>

#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {
namespace {

constexpr int kLedSize = 17;

}  // namespace

void Button::DrawContent(TQFdc& dc, uint8_t alpha) {
  const int style = (flags_ & UI_ALTERNATE_SKIN) ? 2 : 1;
  // Disabled wins over pressed, and pressed over highlighted.
  FaceState state = FaceState::kEnabled;
  if (!enabled_) state = FaceState::kDisabled;
  else if (pressed_) state = FaceState::kPressed;
  else if (highlighted_) state = FaceState::kHilight;
  dc.DrawFace(*panel_.framework_images().ButtonFace(style, state), rect_, alpha);
  gfx::Rect inner = rect_;
  if (pressed_) {
    inner.x += 1;
    inner.y += 1;
  }
  if (flags_ & UI_LED_ROUND) {
    // Colour indexes above 4 use colour 4.
    const int colour = std::min(StyleOf(flags_), 4);
    const std::string name = std::string("TQF/Button_led#") + kButtonLedColours[colour];
    const gfx::SharedSurface led = panel_.framework_images().Get(name);
    // The LED keeps its shape: its height is the LED size, its width follows.
    const int width = led->height() > 0 ? led->width() * kLedSize / led->height() : kLedSize;
    // The LED is 8 pixels in and centred vertically; a 40x20 image is drawn 34x17.
    dc.DrawImageScaled(*led, {inner.x + 8, inner.y + (inner.height - kLedSize) / 2, width,
                              kLedSize}, alpha);
    // Image and texts start after the LED and its 8-pixel margin.
    inner.x += width + 8;
    inner.width -= width + 8;
  }
  DrawOwnImage(dc, inner, alpha);
  DrawTexts(dc, inner, alpha);
}

bool Button::OnPress(int, int) {
  SetPressed(true);
  return true;
}

void Button::OnRelease(bool inside) {
  SetPressed(false);
  // A release outside undoes the pressed look but issues nothing.
  if (inside) Issue();
}

}  // namespace vellora
