#pragma once

#include "ui/widget.h"

namespace vellora {

// An image button on a skin face: issues its id as a command when released over it. With
// UI_LED_ROUND it carries an LED of its colour index.
class Button : public TQFwidget {
 public:
  using TQFwidget::TQFwidget;

 protected:
  void DrawContent(TQFdc& dc, uint8_t alpha) override;
  bool OnPress(int x, int y) override;
  void OnRelease(bool inside) override;
};

}  // namespace vellora
