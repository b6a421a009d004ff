#pragma once

#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "ui/modal.h"

namespace vellora {

namespace gfx {
class Painter;
}

// The fatal error screen: dark red over the whole panel with the fault report in white, one
// line per 18 pixels from the top, and "DOUBLE-CLICK TO RESTART! " on the bottom line. A double
// click (two touch-downs within the double-tap time, as the left button's double click gives
// too) ends the process at once with exit code 3; no key closes it.
//
// After a fault on another thread the screen runs as a modal window on the window thread (the
// faulting thread waits, it must not return into the fault). After a fault on the window thread
// itself, whose loop cannot run again from inside the fault handler, the screen is drawn and
// presented directly and a small input loop on the display waits for the double click; touches
// of the remote view are then taken on their own thread (TQFpanel::DivertTouches), because posted
// tasks no longer run.
//
// Threading: the modal window runs on the window thread. Attach runs on the window thread;
// the fault handler calls the screen on the faulting thread.
class TQFsod : public TQFmodal {
 public:
  static constexpr int kLineHeight = 18;
  static constexpr int kExitCode = 3;
  static constexpr gfx::Colour kBackground{160, 0, 0};
  static constexpr char kRestartText[] = "DOUBLE-CLICK TO RESTART! ";
  // How long a faulting thread waits for the window thread to show the screen. A window thread
  // that does not answer (blocked on a lock the faulted thread holds) would otherwise leave a
  // frozen panel for ever: the process ends with a log line instead.
  static constexpr int kWindowAnswerMs = 10000;

  // `report` is copied: the log's texts are overwritten once the ring wraps.
  TQFsod(TQFpanel& panel, std::vector<std::string> report);

  // Makes `panel` the panel that shows the screen after a fault (nullptr: none; a fault then
  // ends the process after its report). The first call sets the fault handler's screen and
  // makes the screen's font, which the fault handler should not have to do.
  static void Attach(TQFpanel* panel);

  // Draws the screen for `report` over all of `painter`'s target.
  static void PaintReport(gfx::Painter& painter, const std::vector<std::string>& report);

 protected:
  void Paint(TQFdc& dc) override;
  void Shown() override;
  void DoubleTap(bool no_widget, int x, int y) override;
  bool OnChar(uint32_t /*key*/) override { return true; }

 private:
  // The fault handler's screen, on the faulting thread.
  static void ShowFatal();
  static void ShowFromOtherThread(TQFpanel& panel, const std::vector<std::string>& report);
  [[noreturn]] static void ShowOnWindowThread(TQFpanel& panel,
                                              const std::vector<std::string>& report);
  [[noreturn]] static void Restart();

  std::vector<std::string> report_;
};

}  // namespace vellora
