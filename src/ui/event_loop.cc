#include "ui/event_loop.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "ui/window.h"

namespace vellora {
namespace {

uint64_t ThisThreadKey() { return std::hash<std::thread::id>()(std::this_thread::get_id()) | 1; }

}  // namespace

EventLoop::EventLoop(std::unique_ptr<platform::Display> display) : display_(std::move(display)) {}

EventLoop::~EventLoop() = default;

void EventLoop::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  display_->Wake();
}

void EventLoop::EndAll(int end_code) {
  Post([this, end_code] {
    end_all_code_ = end_code;
    ending_all_.store(true, std::memory_order_release);
  });
}

bool EventLoop::IsWindowThread() const {
  return window_thread_.load(std::memory_order_acquire) == ThisThreadKey();
}

int64_t EventLoop::NowMs() {
  // The display's clock is 32 bits of milliseconds; its wrap-around is counted.
  const uint32_t now = display_->NowMs();
  if (now < last_clock_) clock_high_ += int64_t{1} << 32;
  last_clock_ = now;
  return clock_high_ + now;
}

EventLoop::TimerId EventLoop::StartTimer(int delay_ms, int period_ms, Task action) {
  const TimerId id = next_timer_++;
  timers_[id] = Timer{NowMs() + std::max(delay_ms, 0), std::max(period_ms, 0), std::move(action)};
  return id;
}

void EventLoop::StopTimer(TimerId id) { timers_.erase(id); }

void EventLoop::RunDueTimers() {
  const int64_t now = NowMs();
  // Collected first: an action may start or stop timers.
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.due <= now) due.push_back(id);
  }
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    Task action = it->second.action;
    if (it->second.period > 0) {
      // A late timer is not repeated to catch up.
      it->second.due = std::max(it->second.due + it->second.period, now + 1);
    } else {
      timers_.erase(it);
    }
    action();
  }
}

void EventLoop::RunPostedTasks() {
  // Taken one at a time from the shared queue: a task that opens a modal level leaves the tasks
  // after it to that level, instead of holding them until the dialog is answered. Only as many
  // as were queued at the start run here, so tasks that post tasks do not starve display events.
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  for (; count > 0; --count) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;  // a nested level ran them
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    // The rest waits for the level below (or is dropped with the loop).
    if (ending_all_.load(std::memory_order_acquire) ||
        (!levels_.empty() && levels_.back().ended)) {
      return;
    }
  }
}

int EventLoop::WaitTimeout() {
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) return 0;
  }
  if (timers_.empty()) return -1;
  int64_t first = timers_.begin()->second.due;
  for (const auto& [id, timer] : timers_) first = std::min(first, timer.due);
  return static_cast<int>(std::clamp<int64_t>(first - NowMs(), 0, 60000));
}

bool EventLoop::ShouldLeave(const Level& level) const {
  return level.ended || ending_all_.load(std::memory_order_acquire);
}

void EventLoop::BindWindowThread() {
  window_thread_.store(ThisThreadKey(), std::memory_order_release);
}

int EventLoop::Run(TQFwnd* window) {
  if (levels_.empty()) BindWindowThread();
  levels_.push_back(Level{window});
  while (!ShouldLeave(levels_.back())) {
    RunDueTimers();
    if (ShouldLeave(levels_.back())) break;
    RunPostedTasks();
    if (ShouldLeave(levels_.back())) break;
    if (before_wait_) before_wait_();
    platform::DisplayEvent event;
    if (display_->WaitEvent(WaitTimeout(), &event)) {
      if (event.kind == platform::DisplayEvent::Kind::kQuit) {
        // The window system asked the program to close: as the exit key does.
        EndAll(kQuitEndCode);
      } else {
        DeliverInput(event);
      }
    }
  }
  const Level level = levels_.back();
  levels_.pop_back();
  if (levels_.empty()) {
    if (before_wait_) before_wait_();
    // A later run of the same loop (tests) starts afresh.
    const bool all = ending_all_.exchange(false);
    return all ? end_all_code_ : level.end_code;
  }
  return level.ended ? level.end_code : -1;
}

void EventLoop::DeliverInput(const platform::DisplayEvent& event) {
  if (levels_.empty()) return;
  using Kind = platform::DisplayEvent::Kind;
  if (event.kind == Kind::kTouchDown || event.kind == Kind::kTouchMove ||
      event.kind == Kind::kTouchUp) {
    last_touch_ = TouchPoint{event.x, event.y};
  }
  TQFwnd* window = event.kind == Kind::kExposed ? levels_.front().window : levels_.back().window;
  if (window != nullptr) window->HandleDisplayEvent(event);
}

void EventLoop::EndLevel(int end_code) {
  if (levels_.empty()) return;
  levels_.back().ended = true;
  levels_.back().end_code = end_code;
}

}  // namespace vellora
