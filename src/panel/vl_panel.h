#pragma once

#include "ui/panel.h"

namespace vellora {

// The application's panel. Runs headless until the panel pages are drawn: the loop, the
// command worker and the tick run; commands are logged.
class VLpanel : public TQFpanel {
 public:
  explicit VLpanel(Geometry geometry = {}) : TQFpanel(geometry) {}
  ~VLpanel() override;

 protected:
  void OnCommand(int id, int64_t parameter, bool async) override;
};

}  // namespace vellora
