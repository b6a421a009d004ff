#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vellora {

// A counting semaphore with a maximum count (signals beyond it are dropped) that can be closed:
// once closed, every wait returns kClosed at once. Thread-safe.
class WakeSemaphore {
 public:
  enum class WaitResult { kSignalled, kTimeout, kClosed };

  explicit WakeSemaphore(int max_count) : max_count_(max_count) {}

  void Signal() {
    {
      std::lock_guard lock(mutex_);
      if (count_ >= max_count_) return;
      ++count_;
    }
    cv_.notify_one();
  }

  WaitResult WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return closed_ || count_ > 0; })) {
      return WaitResult::kTimeout;
    }
    if (closed_) return WaitResult::kClosed;
    --count_;
    return WaitResult::kSignalled;
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;         // GUARDED_BY(mutex_)
  bool closed_ = false;   // GUARDED_BY(mutex_)
  const int max_count_;
};

}  // namespace vellora
