#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <memory>

namespace vellora::platform {
namespace {

// Owns the calling thread's alternate signal stack and releases it when the thread ends.
struct AltStack {
  void* memory = nullptr;
  // The stack the thread had before. AddressSanitizer gives every thread one of its own and
  // unmaps it at thread exit only if it finds it installed again; disabling ours instead would
  // leak one memory map per thread, until a long run hits the process's map limit.
  stack_t previous{};
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t restore = previous;
    if ((restore.ss_flags & SS_DISABLE) != 0) {
      restore = stack_t{};
      restore.ss_flags = SS_DISABLE;
    } else {
      restore.ss_flags = 0;
    }
    sigaltstack(&restore, nullptr);
    std::free(memory);
  }
};

thread_local AltStack alt_stack;

}  // namespace

void InstallAlternateSignalStack() {
  if (alt_stack.memory != nullptr) return;
  // Large enough for the fault report: symbol lookup runs on this stack.
  constexpr size_t kSize = 256 * 1024;
  void* memory = std::malloc(kSize);
  if (memory == nullptr) return;
  stack_t st{};
  st.ss_sp = memory;
  st.ss_size = kSize;
  stack_t previous{};
  if (sigaltstack(&st, &previous) != 0) {
    std::free(memory);
    return;
  }
  alt_stack.memory = memory;
  alt_stack.previous = previous;
}

void SetThisThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void SetThisThreadBackground() {
  // On Linux the nice value of a thread is set through its thread id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

Thread::~Thread() {
  Join();
  // Only an object destroyed by its own thread gets here with the thread still running. Its
  // body is returning (it has just freed what owns it), and no one is left to wait for it.
  if (thread_.joinable()) thread_.detach();
}

void Thread::Start(std::string name, std::function<void(std::stop_token)> body, bool background) {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Restarted from its own body: this thread is ending and is joined with the new one.
    if (replaced_.joinable()) replaced_.join();
    thread_.request_stop();
    replaced_ = std::move(thread_);
  } else {
    Join();
  }
  // The body starts once the handle is stored, so that it may stop or restart its own object.
  auto handed_over = std::make_shared<std::latch>(1);
  thread_ = std::jthread([name = std::move(name), body = std::move(body), background,
                          handed_over](std::stop_token stop) {
    handed_over->wait();
    SetThisThreadName(name);
    InstallAlternateSignalStack();
    if (background) SetThisThreadBackground();
    body(stop);
  });
  handed_over->count_down();
}

void Thread::Join() {
  const auto self = std::this_thread::get_id();
  if (replaced_.joinable() && replaced_.get_id() != self) replaced_.join();
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // A thread cannot wait for itself: it stays joinable for the owner's next Join.
  if (thread_.get_id() == self) return;
  thread_.join();
}

}  // namespace vellora::platform
