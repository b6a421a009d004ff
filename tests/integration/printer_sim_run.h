#pragma once

// Runs the staged printer simulator for a test: its event lines are collected, its commands go
// through its unix control socket, which answers each one (so a test knows it took effect).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora::testing {

class PrinterSimRun {
 public:
  // `arguments` as on the simulator's command line; "-control:" is added.
  explicit PrinterSimRun(const std::vector<std::string>& arguments)
      : run_(StageDir() + "/printer-sim", WithControl(arguments)) {
    ready_ = WaitForEvent("ready");
  }
  ~PrinterSimRun() {
    if (control_fd_ >= 0) ::close(control_fd_);
  }
  PrinterSimRun(const PrinterSimRun&) = delete;
  PrinterSimRun& operator=(const PrinterSimRun&) = delete;

  bool ready() const { return ready_; }
  ProgramRun& run() { return run_; }
  std::string Output() const { return run_.output(); }

  // True once `occurrences` whole lines of the output equal `line`.
  bool WaitForEvent(const std::string& line, int timeout_ms = 10000, int occurrences = 1) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      int seen = 0;
      for (const auto& l : Lines(run_.output())) seen += l == line ? 1 : 0;
      if (seen >= occurrences) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Runs one simulator command; its answer ("ok", "error: ...", or a status line).
  std::string Command(const std::string& line) {
    if (control_fd_ < 0 && !ConnectControl()) return "<no control socket>";
    std::string request = line + "\n";
    if (::send(control_fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return "<send failed>";
    }
    std::string answer;
    char c;
    while (::recv(control_fd_, &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer;
  }

 private:
  std::vector<std::string> WithControl(std::vector<std::string> arguments) {
    arguments.push_back("-control:" + dir_.File("ctl"));
    return arguments;
  }

  bool ConnectControl() {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::string path = dir_.File("ctl");
    if (path.size() >= sizeof where.sun_path) return false;
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    control_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_fd_ >= 0 &&
        ::connect(control_fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
      return true;
    }
    if (control_fd_ >= 0) ::close(control_fd_);
    control_fd_ = -1;
    return false;
  }

  TempDir dir_;  // before the run: the socket lives in it
  ProgramRun run_;
  bool ready_ = false;
  int control_fd_ = -1;
};

}  // namespace vellora::testing
