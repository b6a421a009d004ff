#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace vellora::platform {

// A named thread of the system. Every thread started through it gets an alternate signal
// stack, so that a stack overflow on it can still be reported. The owner stops and joins it:
// the destructor requests a stop and joins.
//
// Threading: Start and Join are called by the owner. When the thread itself calls them (its
// body stops or restarts what owns it), it cannot wait for itself: Join then only requests the
// stop, and Start keeps the running thread aside; either way the owner's next Join from another
// thread, or the destructor, joins it. Only a body that destroys its own Thread object leaves a
// thread that no one joins; nothing in the system does that.
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread named `name` (at most 15 characters are kept by the OS).
  // With `background` the thread runs at the lowest scheduling priority.
  void Start(std::string name, std::function<void(std::stop_token)> body, bool background = false);

  void RequestStop() { thread_.request_stop(); }
  bool stop_requested() const { return thread_.get_stop_token().stop_requested(); }
  bool running() const { return thread_.joinable(); }
  // Requests a stop and waits for the thread to end (only requests it on the thread itself).
  void Join();

 private:
  std::jthread thread_;
  // A thread that restarted this object from its own body, still ending; joined with thread_.
  std::jthread replaced_;
};

// Gives the calling thread an alternate signal stack, freed when the thread ends. Threads
// started through Thread get one automatically; the main thread calls this at start. A stack
// that was installed before (a sanitizer's own) is put back at thread end, so that its owner
// can free it.
void InstallAlternateSignalStack();

void SetThisThreadName(const std::string& name);
void SetThisThreadBackground();

}  // namespace vellora::platform
