#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/wait.h"

namespace vellora::platform {
namespace {

using testing::WaitFor;

std::atomic<int> requests{0};
std::atomic<int> last_signal{0};
std::atomic<bool> release{false};
std::atomic<bool> returned{false};

// Holds the watcher until the test releases it, as a request that reaches a busy application.
void OnRequest(int signal_number) {
  last_signal = signal_number;
  ++requests;
  while (!release.load()) std::this_thread::yield();
  returned = true;
}

// The application removes the handler before it goes: Remove must wait for a request that is
// being served, and a later run can install it again.
TEST(TerminationHandler, RequestsAreServedAndRemoveWaitsForTheOneRunning) {
  InstallTerminationHandler(OnRequest);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(WaitFor([] { return requests.load() == 1; }));
  EXPECT_EQ(last_signal.load(), SIGTERM);

  std::atomic<bool> removing{false};
  bool served_when_removed = false;
  std::thread remover([&] {
    removing = true;
    RemoveTerminationHandler();
    served_when_removed = returned.load();
  });
  ASSERT_TRUE(WaitFor([&] { return removing.load(); }));
  release = true;
  remover.join();
  EXPECT_TRUE(served_when_removed);

  InstallTerminationHandler(OnRequest);
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_TRUE(WaitFor([] { return requests.load() == 2; }));
  EXPECT_EQ(last_signal.load(), SIGINT);
  RemoveTerminationHandler();
}

}  // namespace
}  // namespace vellora::platform
