#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace vellora {

// Who is logged in at the operator panel: one user at a time, replaced by every successful
// login on the panel or from the web accounts page.
struct PanelUserState {
  std::string name;         // at most 31 characters
  int level = 0;            // 0: nobody logged in
  bool remote = false;      // the login came from the web page
  int64_t login_time = 0;   // seconds since 1970
};

// Threading: written by the panel thread and by web connection threads, read by both; a short
// lock keeps name and level together.
class PanelUser {
 public:
  PanelUserState Get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void Set(PanelUserState state) {
    if (state.name.size() > 31) state.name.resize(31);
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }

 private:
  mutable std::mutex mutex_;
  PanelUserState state_;  // GUARDED_BY(mutex_)
};

// The process-wide panel user; nobody logged in at start.
PanelUser& ThePanelUser();

}  // namespace vellora
