#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace vellora::platform {

// A named thread of the system. Every thread started through it gets an alternate signal
// stack, so that a stack overflow on it can still be reported. The owner stops and joins it:
// the destructor requests a stop and joins.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread named `name` (at most 15 characters are kept by the OS).
  // With `background` the thread runs at the lowest scheduling priority.
  void Start(std::string name, std::function<void(std::stop_token)> body, bool background = false);

  void RequestStop() { thread_.request_stop(); }
  bool stop_requested() const { return thread_.get_stop_token().stop_requested(); }
  bool running() const { return thread_.joinable(); }
  // Requests a stop and waits for the thread to end. Must not be called from the thread itself.
  void Join();

 private:
  std::jthread thread_;
};

// Gives the calling thread an alternate signal stack (kept until the thread ends). Threads
// started through Thread get one automatically; the main thread calls this at start.
void InstallAlternateSignalStack();

void SetThisThreadName(const std::string& name);
void SetThisThreadBackground();

}  // namespace vellora::platform
