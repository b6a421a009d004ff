/*
 * A horizontal slider bound to the parameter whose id matches the widget's id. It draws an
 * optional caption, a track filled up to the value's share of the range, and a handle centred on
 * the end of the fill. A press picks a direction from the half it lands on. Each Step, from the
 * press and from every Repeat while held, moves the value one step, redraws and issues the
 * command.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {
namespace {

constexpr int kTrackHeight = 10;
constexpr int kHandleWidth = 28;

}  // namespace

Slider::Slider(TQFpanel& panel, const WidgetDescriptor& descriptor)
    : TQFwidget(panel, descriptor) {
  TQFparameter& parameter = TheParameters().ParameterById(id_);
  // The parameter is kept only when the one returned really has this id, so an unknown id leaves
  // parameter_ null and the slider inert.
  if (parameter.id() == id_) parameter_ = &parameter;
}

double Slider::Fraction() const {
  // An empty or inverted range gives 0, which avoids dividing by zero.
  if (parameter_ == nullptr || parameter_->max() <= parameter_->min()) return 0;
  return std::clamp((parameter_->value() - parameter_->min()) /
                        (parameter_->max() - parameter_->min()),
                    0.0, 1.0);
}

void Slider::DrawContent(TQFdc& dc, uint8_t alpha) {
  const auto& images = panel_.framework_images();
  gfx::Rect control = rect_;
  if (!text_.empty()) {
    // The text is a caption above the control, as a field's is, so that the handle never
    // covers it.
    dc.SelectFont(flags_);
    dc.SetTextColour(text_colour_);
    const int caption = std::min(dc.MeasureText(text_).height, rect_.height / 2);
    dc.DrawText({rect_.x, rect_.y, rect_.width, caption}, text_, UI_TOPLEFT, alpha);
    control.y += caption;
    control.height -= caption;
  }
  const int track_y = control.y + (control.height - kTrackHeight) / 2;
  const gfx::Rect track{control.x + kHandleWidth / 2, track_y, control.width - kHandleWidth,
                        kTrackHeight};
  dc.DrawFace(*images.Get("TQF/Scrollbar_container"), track, alpha);
  // For example, a control 228 wide gives a track of 200, and a fraction of 0.25 fills 50 pixels.
  const int filled = static_cast<int>(std::lround(track.width * Fraction()));
  dc.Fill({track.x, track.y + 2, filled, track.height - 4}, {0, 168, 190}, alpha);
  // The handle's centre sits on the end of the fill, so at 0 and 1 it reaches half a handle past
  // the track into the room left beside it.
  const gfx::Rect handle{track.x + filled - kHandleWidth / 2, control.y + 2, kHandleWidth,
                         control.height - 4};
  dc.DrawFace(*images.Get("TQF/Scrollbar_handle_h"), handle, alpha);
}

bool Slider::OnPress(int x, int) {
  direction_ = x < rect_.x + rect_.width / 2 ? -1 : 1;
  SetPressed(true);
  Step();
  return true;
}

void Slider::OnRelease(bool) {
  direction_ = 0;
  SetPressed(false);
}

void Slider::Step() {
  if (parameter_ == nullptr || direction_ == 0) return;
  const double span = parameter_->max() - parameter_->min();
  // A real parameter over 0 to 10 steps by 0.1; an integer parameter always steps by 1.
  double step = parameter_->is_real() ? span / kSteps : 1;
  if (step <= 0) step = 1;
  const double value = std::clamp(parameter_->value() + direction_ * step, parameter_->min(),
                                  parameter_->max());
  // At either bound nothing is set, drawn or issued.
  if (value == parameter_->value()) return;
  parameter_->SetNumber(value);
  Draw();
  Issue();
}

}  // namespace vellora
