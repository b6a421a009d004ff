#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellora::testing {

// The staged program folder (build/stage), from the environment CTest sets.
std::string StageDir();

// The program's command line for a test: headless, in `workdir` with its drives under
// "drives", the printer at `printer`, every server on `self`, the web server on `http_port`
// and web forwarding kept on the loopback.
std::vector<std::string> TestProgramArguments(const std::string& workdir,
                                              const std::string& printer, const std::string& self,
                                              int http_port = 8081);

// Every log file the program wrote under `workdir`/Logs, one after the other.
std::string ProgramLogs(const std::string& workdir);

// One run of a staged program, killed when the object goes if it still runs. Its standard
// input is a pipe the test writes lines to; its standard output and error are collected.
class ProgramRun {
 public:
  ProgramRun(const std::string& program, const std::vector<std::string>& arguments);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal_number);
  // The exit code once the program ended within `timeout_ms`; nullopt when it still runs or was
  // ended by a signal (then `signal()` tells which).
  std::optional<int> WaitExit(int timeout_ms);
  int signal() const { return signal_; }

  // Writes `line` and a line end to the program's standard input.
  bool WriteLine(const std::string& line);
  // Waits until the program's output holds `text` (anywhere after `from`); the position just
  // after it, or nullopt after `timeout_ms`.
  std::optional<size_t> WaitForOutput(const std::string& text, int timeout_ms, size_t from = 0);
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int signal_ = 0;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  mutable std::mutex output_mutex_;
  std::string output_;  // GUARDED_BY(output_mutex_)
  std::thread reader_;
};

}  // namespace vellora::testing
