#pragma once

#include <memory>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "ui/window.h"

namespace vellora {

class TQFdc;
class TQFpanel;

// A window over the panel run modally: message boxes, popups, floating pages, the keyboard,
// the error screen. It runs a nested level of the panel's loop on the window thread, so the
// caller waits in RunModal until the operator closes it and gets the close code; meanwhile the
// windows below get no input (timers and posted work still run, and the panel below keeps
// drawing under it). Opening ends a press in progress below. The window draws into its own
// panel-sized picture, composed over the panel wherever either is presented.
//
// Threading: window thread only.
class TQFmodal : public TQFwnd {
 public:
  // The close code of a run ended for every level (TQFwnd::EndRun) instead of by Close.
  static constexpr int kEndedForAll = -1;

  // `rect` in panel pixels; the window shows `rect` plus `margin` pixels right and below (a
  // drop shadow drawn by Paint).
  TQFmodal(TQFpanel& panel, const gfx::Rect& rect, int margin = 0);
  ~TQFmodal() override;

  TQFpanel& panel() { return panel_; }
  const gfx::Rect& rect() const { return rect_; }

  // Shows the window, runs until Close (or the end of every level) and takes it away again.
  // Returns the close code. Runs once.
  int RunModal();
  // Ends RunModal with `code` once the current event is handled.
  void Close(int code) { EndLoop(code); }
  bool shown() const { return overlay_ != 0; }

 protected:
  // Draws the whole window into `dc` (panel coordinates; the picture starts transparent).
  virtual void Paint(TQFdc& dc) = 0;
  // The window was shown, before the first event (start timers here).
  virtual void Shown() {}

  // Paints the whole window again and shows it.
  void Redraw();
  // The drawing context of the picture; Present on it shows a region.
  TQFdc& dc() { return *dc_; }
  // Makes the picture as it is now the background that dc().RestoreBackground copies from
  // (widgets drawn over a painted frame).
  void KeepAsBackground();
  // The window's rectangle may change until it is shown.
  void set_rect(const gfx::Rect& rect) { rect_ = rect; }

  TQFpanel& panel_;

 private:
  void PresentPicture(const gfx::Rect& region);

  gfx::Rect rect_;
  int margin_;
  gfx::Surface picture_;
  gfx::Surface background_;
  std::unique_ptr<TQFdc> dc_;
  int overlay_ = 0;
  bool ran_ = false;
};

}  // namespace vellora
