#pragma once

#include "ui/widget.h"

namespace vellora {

// A round LED followed by its text. Its colour index (the style bits at first) selects one of
// the skin's LED colours; off it is grey.
class Led : public TQFwidget {
 public:
  using TQFwidget::TQFwidget;

  // 0 off (grey), 1 green, 2 red, 3 yellow, 4 blue, 5 light grey.
  void SetLed(int colour);
  int led_colour() const { return colour_; }

 protected:
  void DrawContent(TQFdc& dc, uint8_t alpha) override;

 private:
  int colour_ = -1;  // -1: the style bits
};

}  // namespace vellora
