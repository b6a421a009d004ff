/*
 * Draws an LED image at the left, centred vertically, with the widget's texts to its right; SetLed
 * redraws only when the colour changes.
 */
#include "ui/led.h"

#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {

void Led::SetLed(int colour) {
  if (colour_ == colour) return;
  colour_ = colour;
  Draw();
}

void Led::DrawContent(TQFdc& dc, uint8_t alpha) {
  const bool small = (flags_ & UI_SMALL) != 0;
  const int size = small ? 13 : 17;
  // A negative colour, -1 at first, falls back to the style bits; 0 uses a grey image loaded by
  // name, and any other value comes from the skin's LED set.
  const int colour = colour_ >= 0 ? colour_ : StyleOf(flags_);
  const std::string off = small ? "Led_Round[13,13]#FFA0A0A0" : "Led_Round[17,17]#FFA0A0A0";
  const gfx::SharedSurface led = colour == 0 ? panel_.LoadImage(off)
                                             : panel_.framework_images().RoundLed(colour, small);
  dc.DrawImage(*led, rect_.x, rect_.y + (rect_.height - size) / 2, alpha);
  gfx::Rect text = rect_;
  text.x += size;
  text.width -= size;
  DrawTexts(dc, text, alpha);
}

}  // namespace vellora
