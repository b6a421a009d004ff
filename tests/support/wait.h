#pragma once

#include <chrono>
#include <thread>

namespace vellora::testing {

// How long a test waits for a state that another thread or process has to reach. It only
// guards against a hang: a test never measures it, and a correct program is far below it.
constexpr std::chrono::milliseconds kWaitLimit{20000};

// Checks `done` every `poll` until it holds or `limit` has passed; returns its last answer.
// `done` is called on the calling thread, so it may read whatever the test may read there
// (under the locks the test would take anyway).
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = kWaitLimit,
             std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace vellora::testing
