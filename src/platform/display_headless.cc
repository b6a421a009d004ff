// The panel's display without a screen: events come from tests (InjectEvent), presenting
// does nothing (the panel keeps its own presented image for the remote view).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/display.h"

namespace vellora::platform {
namespace {

class HeadlessDisplay : public Display {
 public:
  std::string_view name() const override { return "headless"; }

  // Waits until Wake or Inject makes the predicate true; a timeout_ms of 0 only checks it once.
  bool WaitEvent(int timeout_ms, DisplayEvent* event) override {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return woken_ || !events_.empty(); };
    if (timeout_ms < 0) {
      cv_.wait(lock, ready);
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    }
    // A pending wake is consumed even when an event is returned, so a Wake that coincided with
    // queued events does not cut the next wait short.
    woken_ = false;
    // Returns false on a timeout or a bare wake; queued events stay in arrival order.
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    return true;
  }

  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    // The notification comes after the lock is released, so the waiter can take the mutex at once.
    cv_.notify_one();
  }

  void Present(const uint32_t*, int, int, int, int, int) override {}
  void SetCursorVisible(bool) override {}
  uint32_t NowMs() const override { return static_cast<uint32_t>(MonotonicMs()); }

  void Inject(const DisplayEvent& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<DisplayEvent> events_;  // GUARDED_BY(mutex_)
  bool woken_ = false;               // GUARDED_BY(mutex_)
};

}  // namespace

std::unique_ptr<Display> OpenHeadlessDisplay(const DisplayOptions&) {
  return std::make_unique<HeadlessDisplay>();
}

void InjectEvent(Display& display, const DisplayEvent& event) {
  // Any other display fails the dynamic_cast, and the event is dropped.
  if (auto* headless = dynamic_cast<HeadlessDisplay*>(&display)) headless->Inject(event);
}

}  // namespace vellora::platform
