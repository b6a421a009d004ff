#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/thread.h"

namespace vellora::platform {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  std::string path = ProgramPath();
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

InstanceLock::InstanceLock(const std::string& program_path) {
  std::string name = program_path;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  for (const char* folder : {"/run/lock/", "/tmp/"}) {
    path_ = folder + name;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) break;
  }
  if (fd_ < 0) return;  // no lock possible: behave as the only instance
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    already_held_ = (errno == EWOULDBLOCK);
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

void ExecProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

void ExitNow(int code) { ::_exit(code); }

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};
// Tells the watcher to end; no signal has the number 0.
constexpr unsigned char kStopWatcher = 0;

// Kept open for the whole run: a signal may still be delivered while the handler is removed.
int termination_pipe[2] = {-1, -1};
std::atomic<void (*)(int)> termination_callback{nullptr};

// The watcher thread, owned here; never destroyed, so that no static destructor waits on it.
Thread& TerminationWatcher() {
  static Thread* watcher = new Thread;
  return *watcher;
}

void OnTerminationSignal(int signal_number) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe means a request is already pending; dropping this one is fine.
  [[maybe_unused]] ssize_t n = ::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void InstallTerminationHandler(void (*on_request)(int)) {
  if (TerminationWatcher().running()) return;
  if (termination_pipe[0] < 0) {
    if (::pipe2(termination_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(termination_pipe[1], F_SETFL, O_NONBLOCK);
  }
  termination_callback.store(on_request, std::memory_order_release);
  TerminationWatcher().Start("Termination", [](std::stop_token) {
    unsigned char byte;
    while (true) {
      ssize_t n = ::read(termination_pipe[0], &byte, 1);
      if (n == 1 && byte != kStopWatcher) {
        if (auto callback = termination_callback.load(std::memory_order_acquire)) callback(byte);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  });
  struct sigaction action{};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kTerminationSignals) ::sigaction(signal_number, &action, nullptr);
}

void RemoveTerminationHandler() {
  if (!TerminationWatcher().running()) return;
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kTerminationSignals) ::sigaction(signal_number, &action, nullptr);
  // A request already read is still served; none is started after this.
  termination_callback.store(nullptr, std::memory_order_release);
  const unsigned char stop = kStopWatcher;
  // The pipe is full only while the watcher drains it, so the stop gets in.
  while (::write(termination_pipe[1], &stop, 1) != 1 && (errno == EAGAIN || errno == EINTR)) {
    ::sched_yield();
  }
  TerminationWatcher().Join();
}

}  // namespace vellora::platform
