#include "ui/panel.h"

#include "framework/log.h"

namespace vellora {

TQFpanel::TQFpanel(Geometry geometry) : geometry_(geometry) {}

TQFpanel::~TQFpanel() { StopWorker(); }

void TQFpanel::OnLoopStart() {
  CreatePanel();
  if (on_started_) on_started_();
}

void TQFpanel::ShowAlarm(const std::string& identification, const std::string& message,
                         uint32_t flags) {
  Log(kLogChannelTQF, "Alarm %s: %s (buttons %u)", identification.c_str(), message.c_str(),
      flags);
}

}  // namespace vellora
