#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/display.h"
#include "platform/thread.h"
#include "ui/event_loop.h"

namespace vellora {

class TQFwidget;

// The base of every panel-level window: touch dispatch with double taps, long presses and
// widget auto-repeat, the 32 user timers, commands (posted from any thread or issued by
// widgets) and the command worker that runs one long command at a time. The panel owns the
// event loop; modal windows share it and run a nested level.
//
// Threading: PostCommand, PostTask and EndRun may be called from any thread. Everything else,
// and every virtual operation except OnCommand/OfferToPages with async = true, runs on the
// window thread, which is the thread that calls RunLoop.
class TQFwnd {
 public:
  static constexpr int kTickMs = 500;
  static constexpr int kWorkerBusyWaitMs = 500;
  // A second touch-down within this time of the first is a double tap.
  static constexpr int kDoubleTapMs = 200;
  static constexpr int kDefaultLongPressMs = 2000;
  // A long press needs the finger within this many pixels of where it went down.
  static constexpr int kLongPressSlop = 10;
  static constexpr int kRepeatFirstMs = 400;
  static constexpr int kRepeatMs = 100;
  static constexpr int kUserTimers = 32;
  static constexpr int kUserTimerStepMs = 500;
  static constexpr int kCommandBlinkMs = 150;

  // A window with its own loop on a headless display.
  TQFwnd();
  // A window with its own loop on `display`.
  explicit TQFwnd(std::unique_ptr<platform::Display> display);
  // A window on another window's loop (modal windows).
  explicit TQFwnd(EventLoop& shared_loop);
  virtual ~TQFwnd();
  TQFwnd(const TQFwnd&) = delete;
  TQFwnd& operator=(const TQFwnd&) = delete;

  EventLoop& loop() { return *loop_; }

  // Queues a command; it arrives on the window thread as OnCommand(id, parameter, false).
  void PostCommand(int id, int64_t parameter);
  // Queues work to run on the window thread, in order with the commands.
  void PostTask(std::function<void()> task);
  // Redraws the current page on the window thread (from any thread).
  void RequestRedraw() {
    PostTask([this] { Refresh(false); });
  }
  // Ends the run with `end_code` once the messages queued before it are handled; modal
  // levels open at the time are closed too. Any thread.
  void EndRun(int end_code);

  // Runs the loop until EndRun (or the window's own end); returns the end code. Starts the
  // command worker and the 500 ms tick.
  int RunLoop();

  // Hands a long command to the worker (window thread only). When the worker is busy, waits
  // up to 500 ms, polling every 1 ms, and drops the command when it is still busy. `widget` is
  // the widget that issued it (0 for none, -1 for the widget whose press is being handled);
  // it blinks while the command runs, and widget presses are ignored meanwhile.
  bool RunCommandInWorker(int id, int widget = -1);
  // The command the worker is running, 0 when idle. Any thread.
  int worker_command() const { return worker_command_.load(std::memory_order_acquire); }
  int worker_widget() const { return worker_widget_.load(std::memory_order_acquire); }
  bool blink_phase() const { return blink_phase_; }
  uint64_t tick_count() const { return tick_count_; }

  // Handles one display event: touches, keys, exposure (window thread; the loop calls it).
  void HandleDisplayEvent(const platform::DisplayEvent& event);
  // Handles a command on the window thread: the pages' handlers, then OnCommand. `widget` is
  // the widget that issued it (0: posted).
  void DispatchCommand(int id, int64_t parameter, int widget = 0);

  // The long-press timer, started by window code on touch-down (one-shot).
  void StartLongPressTimer(int ms = kDefaultLongPressMs);
  void StopLongPressTimer();
  // User timer `id` (0..31): UserTimer(id) every 0.5 s, `countdown` times.
  void StartUserTimer(int id, int countdown);
  void StopUserTimer(int id);
  bool UserTimerRunning(int id) const;
  // Touches whose time is before `time_ms` (loop clock) are dropped.
  void IgnoreTouchesUntil(int64_t time_ms) { ignore_until_ms_ = time_ms; }
  // Ends touch capture without a release (the captured widget goes away).
  void CancelCapture();
  // Ends a press in progress as if the finger were lifted outside its widget (no widget
  // acts): a modal window opening over this one takes the finger away.
  void ReleasePress();
  TQFwidget* captured_widget() const { return captured_; }
  void SetCursorVisible(bool visible);

 protected:
  // Called on the window thread before the first event.
  virtual void OnLoopStart() {}
  // Offered every command first: the pages' handlers. True when one took it.
  virtual bool OfferToPages(int /*id*/, int64_t /*parameter*/, bool /*async*/) { return false; }
  // A command: widget press, posted command (async false), or run by the worker (async true).
  virtual void OnCommand(int /*id*/, int64_t /*parameter*/, bool /*async*/) {}
  // Redraw; with `tick` it is the 500 ms periodic call.
  virtual void Refresh(bool /*tick*/) {}
  virtual void TouchDown(bool /*no_widget*/, int /*x*/, int /*y*/) {}
  virtual void LongPress(int /*kind*/, int /*x*/, int /*y*/) {}
  virtual void TouchMove(bool /*no_widget*/, int /*x*/, int /*y*/) {}
  virtual void TouchUp(bool /*no_widget*/, int /*x*/, int /*y*/) {}
  virtual void DoubleTap(bool /*no_widget*/, int /*x*/, int /*y*/) {}
  virtual void UserTimer(int /*id*/) {}
  // A typed character; true when taken. Untaken: Escape ends the window's loop with end code
  // 4, "H"/"h" hide the cursor, "S"/"s" show it and F4 calls OnEditorKey.
  virtual bool OnChar(uint32_t /*key*/) { return false; }
  // F4 of a physical keyboard: the panel opens or closes its layout editor.
  virtual void OnEditorKey() {}
  // Offered every touch before the widgets and the touch operations: a tool over the window
  // (the layout editor) takes them while it is open. True when taken; a tool that takes a
  // touch-down takes the moves and the release that follow it.
  virtual bool TakeTouch(platform::DisplayEvent::Kind /*kind*/, int /*x*/, int /*y*/) {
    return false;
  }
  // The 500 ms tick, after the blink phase toggled. The default calls Refresh(true).
  virtual void OnTick() { Refresh(true); }
  // The first widget (table order, hidden ones skipped) whose rectangle holds the point.
  virtual TQFwidget* WidgetAt(int /*x*/, int /*y*/) { return nullptr; }
  // The window must show everything again (the display lost its contents).
  virtual void OnExposed() {}
  // The pressed look of the widget whose command runs in the worker toggles (150 ms), and
  // ends when the command ends.
  virtual void OnCommandBlink(int /*widget*/, bool /*pressed*/) {}
  // Ends this window's level of the loop with `end_code` (window thread).
  void EndLoop(int end_code) { loop_->EndLevel(end_code); }
  // True during the TouchUp that ReleasePress calls: the finger was taken away (a window
  // opened above), it was not lifted, so nothing it was on may act.
  bool releasing_press() const { return releasing_press_; }

  // Stops and joins the worker; derived classes call it first in their destructor so that no
  // command runs on a half-destroyed window.
  void StopWorker();

 private:
  void TouchDownEvent(int x, int y, int64_t time);
  void TouchMoveEvent(int x, int y);
  void TouchUpEvent(int x, int y);
  void LongPressFired();
  void Tick();
  void WorkerLoop(std::stop_token stop);
  void WorkerDone(int widget);

  std::unique_ptr<EventLoop> own_loop_;
  EventLoop* loop_;

  // Window thread only.
  bool blink_phase_ = false;
  uint64_t tick_count_ = 0;
  EventLoop::TimerId tick_timer_ = 0;
  TQFwidget* captured_ = nullptr;
  bool finger_down_ = false;
  int down_x_ = 0, down_y_ = 0;  // where the finger went down
  int pointer_x_ = 0, pointer_y_ = 0;
  int64_t last_down_ms_ = 0;     // of the last touch-down outside widgets; 0 cleared
  int64_t ignore_until_ms_ = 0;
  EventLoop::TimerId long_press_timer_ = 0;
  EventLoop::TimerId repeat_timer_ = 0;
  EventLoop::TimerId blink_timer_ = 0;
  bool blink_pressed_ = false;
  EventLoop::TimerId user_timers_[kUserTimers] = {};
  int user_countdowns_[kUserTimers] = {};
  int dispatching_widget_ = 0;  // the widget whose command is being dispatched
  bool releasing_press_ = false;

  // The worker: the window thread sets the pending command, the worker clears it when done.
  std::mutex worker_mutex_;
  std::condition_variable_any worker_cv_;
  std::atomic<int> worker_command_{0};
  std::atomic<int> worker_widget_{0};
  platform::Thread worker_;
};

}  // namespace vellora
