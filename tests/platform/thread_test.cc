#include "platform/thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <thread>

#include "support/wait.h"

namespace vellora::platform {
namespace {

using testing::WaitFor;

// A thread that joins its own object cannot wait for itself; the object keeps it, and the
// owner's Join waits for the rest of its body.
TEST(Thread, JoinFromItsOwnBodyLeavesTheThreadToTheOwner) {
  Thread thread;
  std::atomic<bool> joined_itself{false};
  std::atomic<bool> go{false};
  std::atomic<bool> finished{false};
  thread.Start("SelfJoin", [&](std::stop_token stop) {
    thread.Join();
    joined_itself = stop.stop_requested();
    while (!go.load()) std::this_thread::yield();
    finished = true;
  });
  EXPECT_TRUE(WaitFor([&] { return joined_itself.load(); }));
  EXPECT_TRUE(thread.running());  // not detached
  go = true;
  thread.Join();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(thread.running());
}

// A body that restarts its own object: the old thread is joined with the new one.
TEST(Thread, RestartFromItsOwnBodyJoinsBothThreads) {
  Thread thread;
  std::atomic<bool> go{false};
  std::atomic<bool> first_stop_requested{false};
  std::atomic<bool> first_finished{false};
  std::atomic<bool> second_started{false};
  std::atomic<bool> second_finished{false};
  std::atomic<bool> abandon{false};  // lets the test end when the restart failed
  thread.Start("First", [&](std::stop_token stop) {
    thread.Start("Second", [&](std::stop_token) {
      second_started = true;
      while (!go.load()) std::this_thread::yield();
      second_finished = true;
    });
    first_stop_requested = stop.stop_requested();
    // Ends only after the new thread, so that a Join that forgot it returns too early.
    while (!second_finished.load() && !abandon.load()) std::this_thread::yield();
    first_finished = true;
  });
  abandon = !WaitFor([&] { return second_started.load(); });
  EXPECT_FALSE(abandon.load());
  go = true;
  thread.Join();
  EXPECT_TRUE(second_finished.load());
  EXPECT_TRUE(first_finished.load());
  EXPECT_TRUE(first_stop_requested.load());
}

// Reads the calling thread's alternate signal stack when the thread ends, after the thread's
// other thread-local objects (made after it) are gone.
struct AltStackAtExit {
  stack_t* out = nullptr;
  ~AltStackAtExit() {
    if (out != nullptr) sigaltstack(nullptr, out);
  }
};

// A thread that had an alternate signal stack before (a sanitizer gives every thread one and
// frees it at thread exit only if it finds it installed) gets it back when it ends; in between
// it runs on a stack of its own.
TEST(AlternateSignalStack, ThePreviousStackIsBackWhenTheThreadEnds) {
  constexpr size_t kForeignSize = 64 * 1024;
  void* foreign = nullptr;  // the stack this test installed, when the thread had none
  stack_t before{};
  stack_t during{};
  stack_t at_exit{};
  std::thread([&] {
    thread_local AltStackAtExit probe;
    probe.out = &at_exit;
    sigaltstack(nullptr, &before);
    if ((before.ss_flags & SS_DISABLE) != 0) {
      foreign =
          ::mmap(nullptr, kForeignSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(foreign, MAP_FAILED);
      stack_t st{};
      st.ss_sp = foreign;
      st.ss_size = kForeignSize;
      ASSERT_EQ(sigaltstack(&st, nullptr), 0);
      sigaltstack(nullptr, &before);
    }
    InstallAlternateSignalStack();
    sigaltstack(nullptr, &during);
  }).join();
  if (foreign != nullptr) ::munmap(foreign, kForeignSize);

  ASSERT_EQ(before.ss_flags & SS_DISABLE, 0);
  EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
  EXPECT_NE(during.ss_sp, before.ss_sp);
  EXPECT_GE(during.ss_size, 64u * 1024);
  EXPECT_EQ(at_exit.ss_flags & SS_DISABLE, 0);
  EXPECT_EQ(at_exit.ss_sp, before.ss_sp);
  EXPECT_EQ(at_exit.ss_size, before.ss_size);
}

// Without a stack before, the thread's own is removed (and freed) at its end.
TEST(AlternateSignalStack, AThreadWithoutOneBeforeEndsWithNone) {
  stack_t before{};
  stack_t during{};
  stack_t at_exit{};
  std::thread([&] {
    thread_local AltStackAtExit probe;
    probe.out = &at_exit;
    sigaltstack(nullptr, &before);
    InstallAlternateSignalStack();
    sigaltstack(nullptr, &during);
  }).join();
  if ((before.ss_flags & SS_DISABLE) == 0) {
    GTEST_SKIP() << "threads start with a stack here (a sanitizer's): the test above covers it";
  }
  EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
  EXPECT_NE(at_exit.ss_flags & SS_DISABLE, 0);
}

}  // namespace
}  // namespace vellora::platform
