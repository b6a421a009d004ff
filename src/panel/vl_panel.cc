#include "panel/vl_panel.h"

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"

namespace vellora {

VLpanel::VLpanel(ArrayQueues* array_queues, engine::PrintSettings print, Geometry geometry,
                 PanelOptions options)
    : TQFpanel(geometry, std::move(options)),
      array_queues_(array_queues),
      print_(std::move(print)) {}

VLpanel::VLpanel(ArrayQueues* array_queues, engine::PrintSettings print, Geometry geometry,
                 PanelOptions options, std::unique_ptr<platform::Display> display)
    : TQFpanel(geometry, std::move(options), std::move(display)),
      array_queues_(array_queues),
      print_(std::move(print)) {}

VLpanel::~VLpanel() { StopWorker(); }

void VLpanel::CreatePanel() {
  RegisterPage(&startup_page_);
  RegisterPage(&main_page_);
  SetPage("StartupPage");
}

void VLpanel::OnParameterChanged(TQFparameter& parameter) {
  // A media width changed on the panel or from the web reaches the layout at once.
  if (parameter.id() == kIdMediaWidth && parameter.value() > 0) {
    layout_editor_.SetMediaWidth(parameter.value());
  }
}

void VLpanel::ApplyPrinterSkin() {
  std::string skin = ThePrinter().skin_name();
  if (skin.empty()) skin = "Default";
  if (skin == images().skin()) return;
  Log(kLogChannelTQF, "Panel: skin %s", skin.c_str());
  SetSkin(skin);
}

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
      ApplyPrinterSkin();
      Refresh(false);
      return;
    case kCommandPrintEnded:
      Refresh(false);
      return;
    default:
      // FIXME: the main page's widgets issue their commands once the operator pages exist.
      return;
  }
}

// --- Used by the main page ---
void VLpanel::SetTouchArea(int area, gfx::Rect rect) {
  if (area > 0 && area < kTouchAreas) touch_areas_[static_cast<size_t>(area)] = rect;
}

gfx::Rect VLpanel::touch_area(int area) const {
  if (area <= 0 || area >= kTouchAreas) return {};
  return touch_areas_[static_cast<size_t>(area)];
}

void VLpanel::ShowStartupPage() {
  page_ = Page::kStartup;
  SetPage("StartupPage");
}

void VLpanel::ShowMainPage() {
  page_ = Page::kMain;
  SetPage("MainPage");
}
// --- end of the main page's part ---

void VLpanel::Refresh(bool tick) {
  const uint8_t link_state = ThePrinter().link_state();
  if (page_ == Page::kMain && link_state == 0) ShowStartupPage();
  if (link_state < 2) return;
  if (page_ == Page::kStartup) {
    // A job left in Active by the previous run prints again once the printer is linked.
    if (array_queues_ != nullptr && array_queues_->job_queue().active().count() > 0) {
      PostCommand(kCommandPrintActive, 0);
    }
    // The parameter files were loaded meanwhile (loading notifies nobody).
    const double width = TheParameters().ParameterById(kIdMediaWidth).value();
    if (width > 0) layout_editor_.SetMediaWidth(width);
    ShowMainPage();
    return;
  }
  if (!tick || array_queues_ == nullptr || worker_command() != 0) return;
  // No new job while a maintenance operation rewrites the databases.
  if (storage::TheDiskArray().current_status() == storage::DiskArrayStatus::kRebuilding) return;
  array_queues_->job_queue().StartNext();
}

}  // namespace vellora
