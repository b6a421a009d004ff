#include "ui/panel.h"

#include "framework/log.h"

namespace vellora {

TQFpanel::TQFpanel(Geometry geometry)
    : geometry_(geometry),
      page_image_(static_cast<size_t>(geometry.width) * geometry.height * 4, 0) {}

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

void TQFpanel::CapturePage(std::vector<uint8_t>* pixels) const {
  std::lock_guard lock(page_mutex_);
  *pixels = page_image_;
}

void TQFpanel::PostTouch(int x, int y, bool down) {
  PostTask([this, x, y, down] {
    OnTouch(x, y, down);
    Refresh(false);
  });
}

}  // namespace vellora
