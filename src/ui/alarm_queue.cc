#include "ui/alarm_queue.h"

#include <bit>

#include "framework/log.h"
#include "ui/msgbox.h"

namespace vellora {

void AlarmQueue::Show(const std::string& identification, const std::string& message,
                      uint32_t flags) {
  if (waiting_.size() >= kMaxWaiting) {
    Log(kLogChannelTQF, "Alarm %s dropped: %zu alarms wait to be shown", identification.c_str(),
        waiting_.size());
    return;
  }
  waiting_.push_back({identification, message, flags});
  // A dialog already open (this alarm arrived in its nested loop) shows it when it is done.
  if (showing_) return;
  showing_ = true;
  while (!waiting_.empty()) {
    const Alarm alarm = std::move(waiting_.front());
    waiting_.pop_front();
    const int action = AlarmDialog(panel_, alarm.message, alarm.flags, alarm.identification);
    if (action < 0) {
      Log(kLogChannelTQF, "Alarm %s not answered: the panel closes (%zu more not shown)",
          alarm.identification.c_str(), waiting_.size());
      waiting_.clear();
      break;
    }
    Answered(alarm, action);
  }
  showing_ = false;
}

void AlarmQueue::Answered(const Alarm& alarm, int action) {
  // The choice is the operator's acknowledgement; no action of the panel follows from it.
  const char* button =
      action == 0 ? "<Ok>" : AlarmActionText(std::countr_zero(static_cast<uint32_t>(action)));
  Log(kLogChannelTQF, "Alarm %s: action %d %s chosen", alarm.identification.c_str(), action,
      button);
}

}  // namespace vellora
