#include "ui/window.h"

#include <chrono>

#include "framework/log.h"
#include "platform/clock.h"

namespace vellora {

TQFwnd::TQFwnd() = default;

TQFwnd::~TQFwnd() { StopWorker(); }

void TQFwnd::PostCommand(int id, int64_t parameter) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(Message{Message::Kind::kCommand, id, parameter, {}});
  }
  queue_cv_.notify_one();
}

void TQFwnd::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(Message{Message::Kind::kTask, 0, 0, std::move(task)});
  }
  queue_cv_.notify_one();
}

void TQFwnd::EndRun(int end_code) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(Message{Message::Kind::kEnd, end_code, 0, {}});
  }
  queue_cv_.notify_one();
}

int TQFwnd::RunLoop() {
  if (!worker_.running()) {
    worker_.Start("CommandWorker", [this](std::stop_token stop) { WorkerLoop(stop); });
  }
  OnLoopStart();
  auto next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
  while (true) {
    std::optional<Message> message;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait_until(lock, next_tick, [this] { return !queue_.empty(); });
      if (!queue_.empty()) {
        message = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (message) {
      if (message->kind == Message::Kind::kEnd) return message->id;
      Dispatch(*message);
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= next_tick) {
      Tick();
      // A late tick (a long handler) is not repeated to catch up.
      next_tick = std::max(next_tick + std::chrono::milliseconds(kTickMs), now);
    }
  }
}

void TQFwnd::Dispatch(Message& message) {
  if (message.kind == Message::Kind::kTask) {
    if (message.task) message.task();
    return;
  }
  if (!OfferToPages(message.id, message.parameter, false)) {
    OnCommand(message.id, message.parameter, false);
  }
}

void TQFwnd::Tick() {
  blink_phase_ = !blink_phase_;
  ++tick_count_;
  Refresh(true);
}

bool TQFwnd::RunCommandInWorker(int id, int widget) {
  for (int waited = 0; worker_command() != 0; ++waited) {
    if (waited >= kWorkerBusyWaitMs) return false;  // still busy: the command is dropped
    platform::SleepMs(1);
  }
  {
    std::lock_guard lock(worker_mutex_);
    worker_widget_.store(widget, std::memory_order_release);
    worker_command_.store(id, std::memory_order_release);
  }
  worker_cv_.notify_one();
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
    Log(kLogChannelTQF, "Start async execution ID:%d.%d", id, worker_widget());
    if (!OfferToPages(id, 0, true)) OnCommand(id, 0, true);
    worker_widget_.store(0, std::memory_order_release);
    worker_command_.store(0, std::memory_order_release);
  }
}

void TQFwnd::StopWorker() {
  worker_.RequestStop();
  worker_cv_.notify_all();
  worker_.Join();
}

}  // namespace vellora
