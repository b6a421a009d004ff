#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vellora::testing {

// The staged program folder (build/stage), from the environment CTest sets.
std::string StageDir();

// One run of a staged program, killed when the object goes if it still runs.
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

 private:
  pid_t pid_ = -1;
  int signal_ = 0;
};

}  // namespace vellora::testing
