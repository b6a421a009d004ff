#pragma once

#include "ui/widget.h"

namespace vellora {

// Text with an optional image and background colour; no action.
class Label : public TQFwidget {
 public:
  using TQFwidget::TQFwidget;

 protected:
  void DrawContent(TQFdc& dc, uint8_t alpha) override;
};

}  // namespace vellora
