#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/log.h"
#include "gfx/geometry.h"
#include "ui/modal.h"

namespace vellora {

// The log window: the newest entries of the log ring, live (time, channel, text), over the
// panel. Its buttons (pause/resume, clear the view, older, newer) are enabled only at panel user
// level 4 or more; closing is always possible.
//
// It keeps up with a busy log without slowing the loggers: the log's listener only sets a flag,
// and the window thread redraws at most every 100 ms when the flag was set. The channel column
// is measured again whenever the log's channel change count changed.
//
// Threading: window thread only, except the listener, which runs on every logging thread.
class TQFlogwnd : public TQFmodal {
 public:
  static constexpr int kRedrawMs = 100;
  static constexpr int kButtonLevel = 4;
  static constexpr gfx::Rect kFrame{120, 60, 1680, 960};

  enum Button { kPause, kClear, kOlder, kNewer, kClose, kButtonCount };

  // `log` must outlive the window.
  explicit TQFlogwnd(TQFpanel& panel, TQFlog& log = TheLog());
  ~TQFlogwnd() override;

  bool ButtonEnabled(Button button) const;
  static gfx::Rect ButtonRect(Button button);
  // The texts of the entries drawn last, oldest first; the channel column's width.
  const std::vector<std::string>& shown_texts() const { return shown_texts_; }
  int channel_column_width() const { return channel_width_; }

 protected:
  void Paint(TQFdc& dc) override;
  void Shown() override;
  void TouchDown(bool no_widget, int x, int y) override;
  // A quick second tap on a button is a press like the first.
  void DoubleTap(bool no_widget, int x, int y) override { TouchDown(no_widget, x, y); }
  bool OnChar(uint32_t key) override;

 private:
  void Tick();
  void Press(Button button);
  void MeasureColumns(TQFdc& dc);
  void PaintEntries(TQFdc& dc, const gfx::Rect& area);
  void PaintButtons(TQFdc& dc);
  // The entry numbers [first, end) the view shows in `rows` lines.
  void VisibleRange(int rows, uint64_t* first, uint64_t* end) const;

  TQFlog& log_;
  EventLoop::TimerId timer_ = 0;
  int row_height_ = 0;
  int visible_rows_ = 1;
  int time_width_ = 0;
  int channel_width_ = 0;
  uint32_t measured_changes_ = 0;
  bool measured_ = false;
  int painted_level_ = -1;

  // The view: frozen at an entry count while paused, starting after the entries cleared, and
  // scrolled this many entries back from the newest.
  bool paused_ = false;
  uint64_t paused_end_ = 0;
  uint64_t cleared_before_ = 0;
  uint64_t scroll_back_ = 0;

  std::vector<std::string> shown_texts_;
};

}  // namespace vellora
