#include "ui/field.h"

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/translations.h"
#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {

Field::Field(TQFpanel& panel, const WidgetDescriptor& descriptor) : TQFwidget(panel, descriptor) {
  TQFparameter& parameter = TheParameters().ParameterById(id_);
  // An id without a parameter gives the thread's spare one, which belongs to nobody.
  if (parameter.id() == id_) parameter_ = &parameter;
  if (parameter_ != nullptr) value_ = ShownValue();
}

std::string Field::ShownValue() const {
  // The texts of a parameter's choices are translation keys ("<Queued>"), as the choice list
  // shows them translated; a typed value is shown as it is.
  std::string value = parameter_->DisplayText();
  return parameter_->choices().empty() ? value : Translate(value);
}

gfx::Size Field::NaturalSize() {
  gfx::Size size = TQFwidget::NaturalSize();
  return size.width > 0 ? size : gfx::Size{};
}

void Field::RefreshValue() {
  if (parameter_ == nullptr) return;
  std::string value = ShownValue();
  if (value == value_) return;
  value_ = std::move(value);
  Draw();
}

void Field::DrawContent(TQFdc& dc, uint8_t alpha) {
  const int style = (flags_ & UI_ALTERNATE_SKIN) ? 2 : 1;
  // The value's font: "none" would keep whatever was drawn last (the caption's tiny one).
  const uint32_t value_font =
      (flags_ & kFontMask) == UI_FONT_NONE ? (flags_ & ~kFontMask) | UI_FONT_DEFAULT : flags_;
  dc.SelectFont(value_font);
  const int value_height = dc.MeasureText("Ag").height;
  gfx::Rect box = rect_;
  if (!title_.empty() || !text_.empty()) {
    // The caption takes the upper part, the value box the rest; a field too low for both shows
    // its value only (the page names it beside it).
    dc.SelectFont(UI_FONT_TINY);
    const int caption = dc.MeasureText("Ag").height + 2;
    if (rect_.height - caption >= value_height + 4) {
      dc.SetTextColour({170, 182, 196});
      dc.DrawText({rect_.x + 4, rect_.y, rect_.width - 8, caption},
                  title_.empty() ? text_ : title_, UI_TOPLEFT, alpha);
      box.y += caption;
      box.height -= caption;
    }
  }
  dc.DrawFace(*panel_.framework_images().InputField(style, enabled_), box, alpha);
  if (pressed_) dc.Fill(box, {0, 150, 170}, 60 * alpha / 255);
  dc.SelectFont(value_font);
  dc.SetTextColour({24, 30, 38});
  dc.DrawText({box.x + 8, box.y, box.width - 16, box.height}, value_,
              (flags_ & kAlignMask) == UI_BOTTOMLEFT ? UI_LEFT : flags_, alpha);
}

bool Field::OnPress(int, int) {
  SetPressed(true);
  return true;
}

void Field::OnRelease(bool inside) {
  SetPressed(false);
  if (inside) panel_.EditField(*this);
}

}  // namespace vellora
