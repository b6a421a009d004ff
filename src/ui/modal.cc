/*
 * Runs a window over the panel as an overlay. RunModal adds the overlay, paints it, presents it
 * and runs a nested loop level until Close, then removes the overlay. All drawing goes through dc_
 * into a panel-sized picture, and dc_'s present callback passes regions on to the overlay only
 * while one exists.
 */
#include "ui/modal.h"

#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {

TQFmodal::TQFmodal(TQFpanel& panel, const gfx::Rect& rect, int margin)
    : TQFwnd(panel.loop()),
      panel_(panel),
      rect_(rect),
      margin_(margin),
      picture_(panel.geometry().width, panel.geometry().height),
      background_(panel.geometry().width, panel.geometry().height) {
  dc_ = std::make_unique<TQFdc>(panel_, picture_, background_,
                                [this](const gfx::Rect& region) { PresentPicture(region); });
}

TQFmodal::~TQFmodal() {
  if (overlay_ != 0) panel_.RemoveOverlay(overlay_);
}

int TQFmodal::RunModal() {
  // A second call returns kEndedForAll at once and shows nothing.
  if (ran_) return kEndedForAll;
  ran_ = true;
  // The window that had the input loses its press: no drag or held button survives under a
  // dialog.
  if (TQFwnd* below = loop().input_window()) below->ReleasePress();
  // The overlay covers the rect widened by the margin to the right and below. For example, a 400 x
  // 200 rect with margin 10 shows 410 x 210, leaving room for the shadow.
  const gfx::Rect shown{rect_.x, rect_.y, rect_.width + margin_, rect_.height + margin_};
  overlay_ = panel_.AddOverlay(shown);
  Paint(*dc_);
  PresentPicture(shown);
  Shown();
  const int code = loop().Run(this);
  // A press still held on this window ends before the overlay is removed.
  ReleasePress();
  panel_.RemoveOverlay(overlay_);
  overlay_ = 0;
  return code;
}

void TQFmodal::Redraw() {
  // Before RunModal and after it, there is nothing to paint into.
  if (overlay_ == 0) return;
  const gfx::Rect shown{rect_.x, rect_.y, rect_.width + margin_, rect_.height + margin_};
  dc_->painter().SetClip({});
  // Clearing first gives Paint the transparent picture it expects.
  dc_->painter().Clear(shown);
  Paint(*dc_);
  PresentPicture(shown);
}

void TQFmodal::KeepAsBackground() {
  // Drawing still pending reaches the picture before the picture is copied.
  picture_.Flush();
  background_.CopyFrom(picture_, picture_.bounds());
}

void TQFmodal::PresentPicture(const gfx::Rect& region) {
  if (overlay_ != 0) panel_.UpdateOverlay(overlay_, picture_, region);
}

}  // namespace vellora
