#pragma once

#include <utility>

#include "engine/print_job.h"
#include "ui/panel.h"

namespace vellora {

class ArrayQueues;

// The application's panel. Runs headless until the panel pages are drawn: the loop, the
// command worker, the tick with its start of the next job, the switch from the start-up page to
// the main page, the print of the Active job on the command worker and the application's
// commands run; the pages draw nothing yet.
class VLpanel : public TQFpanel {
 public:
  enum class Page { kStartup, kMain };

  explicit VLpanel(ArrayQueues* array_queues = nullptr, engine::PrintSettings print = {},
                   Geometry geometry = {})
      : TQFpanel(geometry), array_queues_(array_queues), print_(std::move(print)) {}
  ~VLpanel() override;

  Page page() const { return page_; }

 protected:
  void OnCommand(int id, int64_t parameter, bool async) override;
  void Refresh(bool tick) override;

 private:
  // The commands the application posts to its panel.
  static constexpr int kCommandPrinterChanged = 40;
  static constexpr int kCommandPrintActive = 47;
  static constexpr int kCommandSourceQueueChanged = 49;
  static constexpr int kCommandPrintEnded = 50;
  static constexpr int kCommandDatabasesChanged = 51;

  ArrayQueues* array_queues_;  // not owned; outlives the panel. Null in panel-only tests.
  engine::PrintSettings print_;  // read by the command worker; fixed from construction
  Page page_ = Page::kStartup;  // window thread only
};

}  // namespace vellora
