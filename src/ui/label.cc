/*
 * Paints a label: a background fill scaled by the widget's alpha, then its image, then its texts.
 */
#include "ui/label.h"

#include "ui/dc.h"

namespace vellora {

void Label::DrawContent(TQFdc& dc, uint8_t alpha) {
  if (background_alpha_ > 0) dc.Fill(rect_, background_, background_alpha_ * alpha / 255);
  DrawOwnImage(dc, rect_, alpha);
  DrawTexts(dc, rect_, alpha);
}

}  // namespace vellora
