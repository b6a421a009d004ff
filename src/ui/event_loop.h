#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/display.h"

namespace vellora {

class TQFwnd;

struct TouchPoint {
  int x = 0;
  int y = 0;
};

// The end code of a run closed by the window system (the window's close button).
inline constexpr int kQuitEndCode = 4;

// The window thread's one event loop: display events, tasks posted from any thread and timers.
// Modal windows run a nested level of the same loop; display input goes to the window of the
// innermost level, timers and posted tasks run at every level.
//
// Threading: Post, EndAll and display() .Wake may be called from any thread. Everything else
// runs on the window thread: the thread that runs the outermost level.
class EventLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;

  explicit EventLoop(std::unique_ptr<platform::Display> display);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  platform::Display& display() { return *display_; }

  // Queues a task for the window thread, in order; wakes the loop.
  void Post(Task task);
  // Ends every level: nested ones return -1, the outermost returns `end_code`, once the tasks
  // posted before it have run.
  void EndAll(int end_code);

  // Makes the calling thread the window thread (Run does it too), so that work done before the
  // first level runs knows where it is.
  void BindWindowThread();
  // Runs a level with `window` receiving display input until EndLevel (or EndAll); returns the
  // level's end code.
  int Run(TQFwnd* window);
  // Ends the innermost level with `end_code` (window thread).
  void EndLevel(int end_code);
  int depth() const { return static_cast<int>(levels_.size()); }
  // The window of the innermost level (nullptr when no level runs).
  TQFwnd* input_window() const { return levels_.empty() ? nullptr : levels_.back().window; }
  // Hands a display event to the window that takes input: the innermost level's, except
  // that the outermost window repaints after an exposure (window thread).
  void DeliverInput(const platform::DisplayEvent& event);
  // Where the finger last was, whichever level took it (window thread); none before the first
  // touch. Windows opened by a tap appear next to it.
  using TouchPoint = vellora::TouchPoint;
  const std::optional<TouchPoint>& last_touch() const { return last_touch_; }
  // Runs before every wait for events (the panel presents what was drawn).
  void SetBeforeWait(Task hook) { before_wait_ = std::move(hook); }

  // A timer firing first after `delay_ms`, then every `period_ms` (0: once).
  TimerId StartTimer(int delay_ms, int period_ms, Task action);
  void StopTimer(TimerId id);
  bool TimerRunning(TimerId id) const { return timers_.count(id) != 0; }

  // The loop's clock, in milliseconds (the display's event clock).
  int64_t NowMs();
  bool IsWindowThread() const;

 private:
  struct Timer {
    int64_t due = 0;
    int period = 0;
    Task action;
  };
  struct Level {
    TQFwnd* window = nullptr;
    bool ended = false;
    int end_code = 0;
  };

  void RunDueTimers();
  void RunPostedTasks();
  int WaitTimeout();
  bool ShouldLeave(const Level& level) const;

  std::unique_ptr<platform::Display> display_;

  std::mutex mutex_;
  std::deque<Task> tasks_;  // GUARDED_BY(mutex_)
  // EndAll: the posted end is handled in task order, so tasks queued before it still run.
  std::atomic<bool> ending_all_{false};
  int end_all_code_ = 0;  // window thread, set by the posted end

  // Window thread only.
  std::deque<Level> levels_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  Task before_wait_;
  std::optional<TouchPoint> last_touch_;
  std::atomic<uint64_t> window_thread_{0};
  uint32_t last_clock_ = 0;
  int64_t clock_high_ = 0;
};

}  // namespace vellora
