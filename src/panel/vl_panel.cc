#include "panel/vl_panel.h"

#include "core/array_queues.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"

namespace vellora {
VLpanel::~VLpanel() { StopWorker(); }

void VLpanel::OnCommand(int id, int64_t /*parameter*/, bool async) {
  switch (id) {
    case kCommandPrintActive:
      // Printing lasts as long as the job: it runs on the command worker, one at a time.
      if (!async) {
        RunCommandInWorker(kCommandPrintActive);
        return;
      }
      if (array_queues_ != nullptr) engine::Print(array_queues_->job_queue(), print_);
      return;
    case kCommandSourceQueueChanged:
    case kCommandDatabasesChanged:
      storage::ComputeArraySpace();
      Refresh(false);
      return;
    case kCommandPrinterChanged:
    case kCommandPrintEnded:
      Refresh(false);
      return;
    default:
      // FIXME: the pages handle the widgets' commands once the panel is drawn.
      return;
  }
}

void VLpanel::Refresh(bool tick) {
  const uint8_t link_state = ThePrinter().link_state();
  if (page_ == Page::kMain && link_state == 0) page_ = Page::kStartup;
  if (link_state < 2) return;
  if (page_ == Page::kStartup) {
    // A job left in Active by the previous run prints again once the printer is linked.
    if (array_queues_ != nullptr && array_queues_->job_queue().active().count() > 0) {
      PostCommand(kCommandPrintActive, 0);
    }
    page_ = Page::kMain;
    return;
  }
  if (!tick || array_queues_ == nullptr || worker_command() != 0) return;
  // No new job while a maintenance operation rewrites the databases.
  if (storage::TheDiskArray().current_status() == storage::DiskArrayStatus::kRebuilding) return;
  array_queues_->job_queue().StartNext();
}

}  // namespace vellora
