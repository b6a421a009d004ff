/*
 * Runs a program as a child process through posix_spawn, with its standard input fed from a pipe
 * and its standard output and error gathered by a reader thread into a mutex-guarded string. Tests
 * write lines to it, poll that string for text, send signals and poll for exit every 20 ms. The
 * destructor kills and reaps a child that still runs, then joins the reader. Free helpers build a
 * test command line, join the log files and find the staged folder.
 */
#include "integration/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/files.h"

extern char** environ;

namespace vellora::testing {

std::vector<std::string> TestProgramArguments(const std::string& workdir,
                                              const std::string& printer, const std::string& self,
                                              int http_port) {
  return {"-headless",
          "-workdir:" + workdir,
          "-drives:" + workdir + "/drives",
          "-ip:" + printer,
          "-listen:" + self,
          "-web_forward:127.0.0.1",
          "-http_port:" + std::to_string(http_port)};
}

std::string ProgramLogs(const std::string& workdir) {
  std::string text;
  const std::filesystem::path logs = workdir + "/Logs";
  if (!std::filesystem::exists(logs)) return text;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    // Files are joined in the order directory iteration yields them, which the standard leaves
    // unspecified.
    text += Slurp(entry.path().string());
  }
  return text;
}

std::string StageDir() {
  const char* stage = std::getenv("VELLORA_STAGE");
  // When the variable is unset, the relative path is resolved against the current working
  // directory.
  return stage != nullptr ? stage : "build/stage";
}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; dup2 clears the flag on
  // descriptors 0, 1 and 2, so only those survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // What a program says on standard error (why it failed) belongs to its output too.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    // If the spawn fails, pid_ is -1, so started() is false, and the reader soon sees end of file
    // once out[1] is closed.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps only the write end of stdin and the read end of the output.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  // A test that never reads must not block the program on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  reader_ = std::thread([this] {
    char buffer[4096];
    while (true) {
      ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
      // The read returns 0 once every write end is closed, and an error also ends the thread.
      if (n <= 0) return;
      std::lock_guard lock(output_mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
  });
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // The kill above closes the child's write end, so the read returns 0 and the join can finish.
  if (reader_.joinable()) reader_.join();  // ends when the program's side of the pipe closes
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

void ProgramRun::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

std::optional<int> ProgramRun::WaitExit(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pid_ > 0) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once the child is reaped, pid_ becomes -1, and later
    // calls and the destructor skip it. For example, exit(3) gives 3, while a SIGTERM gives
    // nullopt with signal() equal to 15.
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

bool ProgramRun::WriteLine(const std::string& line) {
  if (stdin_fd_ < 0) return false;
  std::string text = line + "\n";
  // A short write also counts as failure.
  return ::write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<size_t> ProgramRun::WaitForOutput(const std::string& text, int timeout_ms,
                                                size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    {
      std::lock_guard lock(output_mutex_);
      size_t at = output_.find(text, from);
      // The result is the end of the match, so passing it as `from` finds the next occurrence.
      // With "ready\nready\n" and "ready", the first call gives 5 and the next gives 11.
      if (at != std::string::npos) return at + text.size();
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ProgramRun::output() const {
  std::lock_guard lock(output_mutex_);
  return output_;
}

}  // namespace vellora::testing
