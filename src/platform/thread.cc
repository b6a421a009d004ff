#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace vellora::platform {
namespace {

// Owns the calling thread's alternate signal stack and releases it when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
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
  if (sigaltstack(&st, nullptr) != 0) {
    std::free(memory);
    return;
  }
  alt_stack.memory = memory;
}

void SetThisThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void SetThisThreadBackground() {
  // On Linux the nice value of a thread is set through its thread id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

void Thread::Start(std::string name, std::function<void(std::stop_token)> body, bool background) {
  Join();
  thread_ = std::jthread([name = std::move(name), body = std::move(body),
                          background](std::stop_token stop) {
    SetThisThreadName(name);
    InstallAlternateSignalStack();
    if (background) SetThisThreadBackground();
    body(stop);
  });
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a thread cannot join itself; it is ending anyway
    return;
  }
  thread_.join();
}

}  // namespace vellora::platform
