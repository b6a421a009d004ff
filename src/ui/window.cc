/*
 * Turns a window's display events, timers and commands into calls of its virtual hooks.
 * Touch-down, move and up share the finger state, the captured widget and the long-press and
 * repeat timers. A release stops those timers so that no callback reaches a later touch. Commands
 * go first to OfferToPages, then to OnCommand. Long commands pass to one worker thread through
 * worker_command_ and worker_widget_ under a mutex and condition variable, and the worker posts
 * WorkerDone back once it clears them.
 */
#include "ui/window.h"

#include <cstdlib>

#include "framework/log.h"
#include "platform/clock.h"
#include "ui/widget.h"

namespace vellora {

TQFwnd::TQFwnd() : TQFwnd(platform::OpenHeadlessDisplay({})) {}

TQFwnd::TQFwnd(std::unique_ptr<platform::Display> display)
    : own_loop_(std::make_unique<EventLoop>(std::move(display))), loop_(own_loop_.get()) {}

TQFwnd::TQFwnd(EventLoop& shared_loop) : loop_(&shared_loop) {}

// Joins the worker before the mutex and condition variable it waits on are destroyed.
TQFwnd::~TQFwnd() { StopWorker(); }

void TQFwnd::PostCommand(int id, int64_t parameter) {
  loop_->Post([this, id, parameter] { DispatchCommand(id, parameter); });
}

void TQFwnd::PostTask(std::function<void()> task) { loop_->Post(std::move(task)); }

void TQFwnd::EndRun(int end_code) { loop_->EndAll(end_code); }

int TQFwnd::RunLoop() {
  if (!worker_.running()) {
    worker_.Start("CommandWorker", [this](std::stop_token stop) { WorkerLoop(stop); });
  }
  tick_timer_ = loop_->StartTimer(kTickMs, kTickMs, [this] { Tick(); });
  loop_->BindWindowThread();
  OnLoopStart();
  const int end_code = loop_->Run(this);
  loop_->StopTimer(tick_timer_);
  return end_code;
}

void TQFwnd::DispatchCommand(int id, int64_t parameter, int widget) {
  // Restoring the outer value keeps nested dispatches correct. RunCommandInWorker reads this value
  // when it is given -1.
  const int outer = dispatching_widget_;
  dispatching_widget_ = widget;
  if (!OfferToPages(id, parameter, false)) OnCommand(id, parameter, false);
  dispatching_widget_ = outer;
}

void TQFwnd::Tick() {
  blink_phase_ = !blink_phase_;
  ++tick_count_;
  OnTick();
}

// --- Touch dispatch ---

void TQFwnd::HandleDisplayEvent(const platform::DisplayEvent& event) {
  using Kind = platform::DisplayEvent::Kind;
  switch (event.kind) {
    case Kind::kTouchDown: {
      // Event times are the display's 32-bit clock; widened like the loop's own clock.
      const int64_t now = loop_->NowMs();
      // The difference is taken in 32 bits and sign-extended, so it survives wraparound. With a
      // low word of now of 0x10 and an event time of 0xFFFFFFF0, the difference is 32 and time
      // becomes now - 32. This holds while the event lies within 2^31 ms of now.
      const int64_t time = now - static_cast<int32_t>(static_cast<uint32_t>(now) - event.time_ms);
      TouchDownEvent(event.x, event.y, time);
      break;
    }
    case Kind::kTouchMove:
      TouchMoveEvent(event.x, event.y);
      break;
    case Kind::kTouchUp:
      TouchUpEvent(event.x, event.y);
      break;
    case Kind::kKey:
      if (OnChar(event.key)) break;
      if (event.key == 27) {
        EndLoop(kQuitEndCode);
      } else if (event.key == 'H' || event.key == 'h') {
        SetCursorVisible(false);
      } else if (event.key == 'S' || event.key == 's') {
        SetCursorVisible(true);
      } else if (event.key == platform::kKeyF4) {
        OnEditorKey();
      }
      break;
    case Kind::kExposed:
      OnExposed();
      break;
    default:
      break;
  }
}

void TQFwnd::TouchDownEvent(int x, int y, int64_t time) {
  if (time < ignore_until_ms_) return;
  // A down while a finger is still down means a release was lost. A synthetic up at the last
  // position releases the captured widget and stops the timers.
  if (finger_down_) TouchUpEvent(pointer_x_, pointer_y_);  // a lost release
  // A touch-down taken here leaves finger_down_ false, so the moves and release that follow do
  // nothing past their own TakeTouch calls.
  if (TakeTouch(platform::DisplayEvent::Kind::kTouchDown, x, y)) return;
  finger_down_ = true;
  down_x_ = pointer_x_ = x;
  down_y_ = pointer_y_ = y;
  // No widget takes a press while a command one of them issued runs in the worker.
  TQFwidget* widget = worker_widget() != 0 ? nullptr : WidgetAt(x, y);
  if (widget != nullptr) {
    // A press the widget refuses still reports TouchDown(false, ...) and never counts toward a
    // double tap.
    if (widget->Press(x, y)) {
      captured_ = widget;
      if (widget->repeats()) {
        repeat_timer_ = loop_->StartTimer(kRepeatFirstMs, kRepeatMs, [this] {
          if (captured_ != nullptr) captured_->Repeat();
        });
      }
    }
    TouchDown(false, x, y);
    return;
  }
  // For example, downs at 1000 and 1150 ms are 150 apart, under 200, so they form a double tap.
  // The stamp is then cleared, so a third down at 1300 is a plain TouchDown. A time of 0 is stored
  // as 1 because 0 means none.
  if (last_down_ms_ == 0 || time - last_down_ms_ >= kDoubleTapMs) {
    last_down_ms_ = time != 0 ? time : 1;
    TouchDown(true, x, y);
  } else {
    last_down_ms_ = 0;
    DoubleTap(true, x, y);
  }
}

void TQFwnd::TouchMoveEvent(int x, int y) {
  if (TakeTouch(platform::DisplayEvent::Kind::kTouchMove, x, y)) return;
  if (!finger_down_) return;
  pointer_x_ = x;
  pointer_y_ = y;
  TouchMove(captured_ == nullptr, x, y);
}

void TQFwnd::TouchUpEvent(int x, int y) {
  if (TakeTouch(platform::DisplayEvent::Kind::kTouchUp, x, y)) return;
  if (!finger_down_) return;
  finger_down_ = false;
  pointer_x_ = x;
  pointer_y_ = y;
  // A long press started for this touch must not fire into the next one.
  StopLongPressTimer();
  loop_->StopTimer(repeat_timer_);
  repeat_timer_ = 0;
  TQFwidget* widget = captured_;
  captured_ = nullptr;
  // Inside is judged where the finger lifts, so sliding off a widget before lifting releases it
  // with false.
  if (widget != nullptr) widget->Release(widget->Contains(x, y));
  TouchUp(widget == nullptr, x, y);
}

void TQFwnd::CancelCapture() {
  // finger_down_ stays set and no Release is sent, so the later lift reaches TouchUp with
  // no_widget true.
  captured_ = nullptr;
  loop_->StopTimer(repeat_timer_);
  repeat_timer_ = 0;
}

void TQFwnd::ReleasePress() {
  StopLongPressTimer();
  if (!finger_down_) return;
  finger_down_ = false;
  loop_->StopTimer(repeat_timer_);
  repeat_timer_ = 0;
  TQFwidget* widget = captured_;
  captured_ = nullptr;
  if (widget != nullptr) widget->Release(false);
  releasing_press_ = true;
  TouchUp(widget == nullptr, pointer_x_, pointer_y_);
  releasing_press_ = false;
}

void TQFwnd::StartLongPressTimer(int ms) {
  loop_->StopTimer(long_press_timer_);
  long_press_timer_ = loop_->StartTimer(ms, 0, [this] {
    long_press_timer_ = 0;
    LongPressFired();
  });
}

void TQFwnd::StopLongPressTimer() {
  loop_->StopTimer(long_press_timer_);
  long_press_timer_ = 0;
}

void TQFwnd::LongPressFired() {
  // A captured widget gets Hold however far the finger moved. Otherwise a long press needs the
  // finger within 10 px of the down point on both axes.
  if (captured_ != nullptr) {
    captured_->Hold();
    return;
  }
  if (!finger_down_) return;
  if (std::abs(pointer_x_ - down_x_) <= kLongPressSlop &&
      std::abs(pointer_y_ - down_y_) <= kLongPressSlop) {
    LongPress(1, pointer_x_, pointer_y_);
  }
}

// --- User timers and the cursor ---

void TQFwnd::StartUserTimer(int id, int countdown) {
  if (id < 0 || id >= kUserTimers) return;
  StopUserTimer(id);
  if (countdown <= 0) return;
  user_countdowns_[id] = countdown;
  user_timers_[id] = loop_->StartTimer(kUserTimerStepMs, kUserTimerStepMs, [this, id] {
    // With countdown 3 the callback runs at 0.5, 1.0 and 1.5 s. The last run stops the timer
    // before UserTimer, so UserTimerRunning is false inside that call.
    if (--user_countdowns_[id] <= 0) StopUserTimer(id);
    UserTimer(id);
  });
}

void TQFwnd::StopUserTimer(int id) {
  if (id < 0 || id >= kUserTimers) return;
  loop_->StopTimer(user_timers_[id]);
  user_timers_[id] = 0;
  user_countdowns_[id] = 0;
}

bool TQFwnd::UserTimerRunning(int id) const {
  return id >= 0 && id < kUserTimers && user_timers_[id] != 0;
}

void TQFwnd::SetCursorVisible(bool visible) { loop_->display().SetCursorVisible(visible); }

// --- The command worker ---

bool TQFwnd::RunCommandInWorker(int id, int widget) {
  if (widget < 0) widget = dispatching_widget_;
  for (int waited = 0; worker_command() != 0; ++waited) {
    if (waited >= kWorkerBusyWaitMs) return false;  // still busy: the command is dropped
    platform::SleepMs(1);
  }
  {
    std::lock_guard lock(worker_mutex_);
    // Both values are stored under the mutex so that the worker's wait predicate cannot miss the
    // notify.
    worker_widget_.store(widget, std::memory_order_release);
    worker_command_.store(id, std::memory_order_release);
  }
  worker_cv_.notify_one();
  if (widget != 0) {
    blink_pressed_ = false;
    loop_->StopTimer(blink_timer_);
    blink_timer_ = loop_->StartTimer(kCommandBlinkMs, kCommandBlinkMs, [this, widget] {
      blink_pressed_ = !blink_pressed_;
      OnCommandBlink(widget, blink_pressed_);
    });
  }
  return true;
}

void TQFwnd::WorkerLoop(std::stop_token stop) {
  while (true) {
    int id;
    {
      std::unique_lock lock(worker_mutex_);
      worker_cv_.wait(lock, stop, [this] { return worker_command() != 0; });
      if (stop.stop_requested()) return;
      id = worker_command();
    }
    const int widget = worker_widget();
    Log(kLogChannelTQF, "Start async execution ID:%d.%d", id, widget);
    if (!OfferToPages(id, 0, true)) OnCommand(id, 0, true);
    // The widget is cleared before the command, so once worker_command() reads 0 the window thread
    // also sees no widget.
    worker_widget_.store(0, std::memory_order_release);
    worker_command_.store(0, std::memory_order_release);
    if (widget != 0) loop_->Post([this, widget] { WorkerDone(widget); });
  }
}

void TQFwnd::WorkerDone(int widget) {
  // A newer command of another widget may blink already.
  if (worker_widget() != 0) return;
  loop_->StopTimer(blink_timer_);
  blink_timer_ = 0;
  OnCommandBlink(widget, false);
}

void TQFwnd::StopWorker() {
  worker_.RequestStop();
  worker_cv_.notify_all();
  worker_.Join();
}

}  // namespace vellora
