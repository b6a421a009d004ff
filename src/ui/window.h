#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/thread.h"

namespace vellora {

// The base of the panel window: its message loop on the window thread (posted commands,
// posted tasks, the 500 ms tick) and the command worker that runs one long command at a time.
//
// Threading: PostCommand, PostTask and EndRun may be called from any thread. Everything else,
// and every virtual operation except those called with async = true, runs on the window
// thread, which is the thread that calls RunLoop.
class TQFwnd {
 public:
  static constexpr int kTickMs = 500;
  static constexpr int kWorkerBusyWaitMs = 500;

  TQFwnd();
  virtual ~TQFwnd();
  TQFwnd(const TQFwnd&) = delete;
  TQFwnd& operator=(const TQFwnd&) = delete;

  // Queues a command; it arrives on the window thread as OnCommand(id, parameter, false).
  void PostCommand(int id, int64_t parameter);
  // Queues work to run on the window thread, in order with the commands.
  void PostTask(std::function<void()> task);
  // Redraws the current page on the window thread (from any thread).
  void RequestRedraw() {
    PostTask([this] { Refresh(false); });
  }
  // Ends the loop with `end_code` once the messages queued before it are handled.
  void EndRun(int end_code);

  // Runs the message loop until EndRun; returns the end code. Starts the command worker.
  int RunLoop();

  // Hands a long command to the worker (window thread only). When the worker is busy, waits
  // up to 500 ms, polling every 1 ms, and drops the command when it is still busy. `widget` is
  // the widget that issued it (0 for none); it blinks while the command runs.
  bool RunCommandInWorker(int id, int widget = 0);
  // The command the worker is running, 0 when idle. Any thread.
  int worker_command() const { return worker_command_.load(std::memory_order_acquire); }
  int worker_widget() const { return worker_widget_.load(std::memory_order_acquire); }
  bool blink_phase() const { return blink_phase_; }
  uint64_t tick_count() const { return tick_count_; }

 protected:
  // Called on the window thread before the first message.
  virtual void OnLoopStart() {}
  // Offered every command first: the pages' handlers. True when one took it.
  virtual bool OfferToPages(int /*id*/, int64_t /*parameter*/, bool /*async*/) { return false; }
  // A command: widget press, posted command (async false), or run by the worker (async true).
  virtual void OnCommand(int /*id*/, int64_t /*parameter*/, bool /*async*/) {}
  // Redraw; with `tick` it is the 500 ms periodic call.
  virtual void Refresh(bool /*tick*/) {}

  // Stops and joins the worker; derived classes call it first in their destructor so that no
  // command runs on a half-destroyed window.
  void StopWorker();

 private:
  struct Message {
    enum class Kind { kCommand, kTask, kEnd } kind;
    int id = 0;
    int64_t parameter = 0;
    std::function<void()> task;
  };

  void Dispatch(Message& message);
  void Tick();
  void WorkerLoop(std::stop_token stop);

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Message> queue_;  // GUARDED_BY(queue_mutex_)

  // Window thread only.
  bool blink_phase_ = false;
  uint64_t tick_count_ = 0;

  // The worker: the window thread sets the pending command, the worker clears it when done.
  std::mutex worker_mutex_;
  std::condition_variable_any worker_cv_;
  std::atomic<int> worker_command_{0};
  std::atomic<int> worker_widget_{0};
  platform::Thread worker_;
};

}  // namespace vellora
