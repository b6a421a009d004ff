#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vellora {

class TQFpanel;

// The raised alarms on their way to the operator: each is shown in an alarm dialog, one after
// the other, and the action chosen is logged. Alarms raised while one is shown wait their turn
// instead of stacking dialogs; beyond kMaxWaiting the newest is dropped (and logged).
//
// Threading: window thread only (the panel's alarm display runs there).
class AlarmQueue {
 public:
  static constexpr size_t kMaxWaiting = 32;

  explicit AlarmQueue(TQFpanel& panel) : panel_(panel) {}
  AlarmQueue(const AlarmQueue&) = delete;
  AlarmQueue& operator=(const AlarmQueue&) = delete;

  // Shows the alarm now, or queues it while another one is shown; in that case it returns at
  // once and the alarm is shown by the call that shows the current one.
  void Show(const std::string& identification, const std::string& message, uint32_t flags);
  size_t waiting() const { return waiting_.size(); }

 private:
  struct Alarm {
    std::string identification;
    std::string message;
    uint32_t flags = 0;
  };
  void Answered(const Alarm& alarm, int action);

  TQFpanel& panel_;
  std::deque<Alarm> waiting_;
  bool showing_ = false;
};

}  // namespace vellora
