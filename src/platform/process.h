#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellora::platform {

// The full path of the running program ("/opt/vellora/vellora").
std::string ProgramPath();

// The folder of the running program.
std::string ProgramFolder();

// Holds the single-instance lock: an exclusive flock on "/run/lock/<path with '/' as '_'>"
// (or in /tmp when /run/lock cannot be written). Released when the object goes or the process
// ends.
class InstanceLock {
 public:
  // Takes the lock named after `program_path`. already_held() tells whether another process
  // held it (the lock is then not taken).
  explicit InstanceLock(const std::string& program_path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool already_held() const { return already_held_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool already_held_ = false;
  std::string path_;
};

// Replaces the process with a new run of `program` with the same arguments. Returns only when
// that failed.
void ExecProgram(const std::string& program, const std::vector<std::string>& arguments);

// Ends the process at once with `code`, without running destructors.
[[noreturn]] void ExitNow(int code);

// Termination requests (SIGTERM, SIGINT). After Install, each request calls `on_request` once
// on a watcher thread of its own (not in the signal handler). Installing again before Remove
// does nothing.
void InstallTerminationHandler(void (*on_request)(int signal_number));
// Stops and joins the watcher: once this returns, `on_request` is not running and is never
// called again, so what it reaches may go. Later requests take the signals' default action.
// Must not be called from `on_request`.
void RemoveTerminationHandler();

}  // namespace vellora::platform
