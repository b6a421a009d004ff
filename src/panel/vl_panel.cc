#include "panel/vl_panel.h"

#include <mutex>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/log.h"
#include "framework/panel_commands.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/application_images.h"
#include "panel/job_view.h"
#include "panel/layout_area.h"
#include "panel/maintenance_menu.h"
#include "panel/print_mode_choices.h"
#include "panel/source_view.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "ui/widget.h"

namespace vellora {
namespace {

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

bool MaintenanceRuns() {
  return storage::TheDiskArray().current_status() == storage::DiskArrayStatus::kRebuilding;
}

}  // namespace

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

uint8_t VLpanel::link_state() { return ThePrinter().link_state(); }

const std::array<std::string, 3>& VLpanel::direction_names() const { return kDirectionNames; }

void VLpanel::CreatePanel() {
  LoadApplicationImages();
  // The families the skin's font list stands in for: "Calibri" and "Arial Narrow".
  small_font_ = gfx::Font::Create("Carlito", 12);
  narrow_bold_font_ = gfx::Font::Create("Liberation Sans Narrow", 18, 700);
  print_modes_.clear();
  directions_.clear();
  touch_.state() = TouchState{};
  // Where the main page puts its views; it may set them again when it lays itself out.
  const Geometry& g = geometry();
  touch_.state().areas = MainPageTouchAreas(g.cell_width(), g.cell_height(), g.left_margin(),
                                            g.top_margin(), kFrameInset);
  if (array_queues_ != nullptr) array_queues_->job_queue().status().Clear();
  SetViews(MakeSourceView(*this), MakeJobView(*this), MakeLayoutArea(*this));
  // The main page's commands redraw whichever view is there at the time.
  main_page_.set_view_hooks({.redraw_jobs = [this] { views_.job->Redraw(); },
                             .redraw_sources = [this] { views_.source->Redraw(); },
                             .redraw_layout = [this] { views_.layout->Redraw(); }});
  RegisterPage(&startup_page_);
  RegisterPage(&main_page_);
  // Floating pages, opened over the main page.
  RegisterPage(&settings_page_);
  RegisterPage(&image_properties_page_);
  page_ = Page::kStartup;
  SetPage("StartupPage");
}

void VLpanel::LoadApplicationImages() {
  for (const std::string& name : ApplicationImageNames()) LoadImage(name);
}

void VLpanel::SetTouchArea(int area, const gfx::Rect& rect) {
  if (area < 1 || area > kTouchAreaCount) return;
  touch_.state().areas[static_cast<size_t>(area - 1)] = rect;
}

gfx::Rect VLpanel::touch_area(int area) const {
  const auto& areas = touch_.state().areas;
  if (area <= 0 || area > static_cast<int>(areas.size())) return {};
  return areas[static_cast<size_t>(area) - 1];
}

void VLpanel::SetViews(std::unique_ptr<PanelView> source, std::unique_ptr<PanelView> job,
                       std::unique_ptr<PanelView> layout) {
  views_.source = source ? std::move(source) : std::make_unique<PanelView>();
  views_.job = job ? std::move(job) : std::make_unique<PanelView>();
  views_.layout = layout ? std::move(layout) : std::make_unique<PanelView>();
}

int VLpanel::BuildPrintModeChoices(std::string_view wanted) {
  const auto modes = ThePrinter().print_modes();
  PrintModeChoices choices =
      MakePrintModeChoices(modes ? *modes : std::vector<PrintMode>{},
                           layout_editor_.empty() ? 0 : layout_editor_.print_mode_family(), wanted);
  print_modes_ = std::move(choices.modes);
  directions_ = std::move(choices.directions);
  return choices.selected;
}

bool VLpanel::active_job_waiting() {
  if (array_queues_ == nullptr) return false;
  queues::QueueDatabase& active = array_queues_->job_queue().active();
  std::lock_guard lock(active);
  return active.count() > 0;
}

// --- Pages ---

void VLpanel::ShowMainPage() { SwitchPage(Page::kMain); }

void VLpanel::ShowStartupPage() { SwitchPage(Page::kStartup); }

void VLpanel::SwitchPage(Page to) {
  if (pending_page_ ? *pending_page_ == to : page_ == to) return;
  pending_page_ = to;
  auto apply = [this, to] {
    if (pending_page_ != to) return;
    pending_page_.reset();
    if (page_ == to) return;
    page_ = to;
    if (to == Page::kMain) {
      // The parameter files were loaded meanwhile (loading notifies nobody).
      const double width = TheParameters().ParameterById(kIdMediaWidth).value();
      if (width > 0) layout_editor_.SetMediaWidth(width);
    }
    Log(Channel(), "Panel: %s", to == Page::kMain ? "MainPage" : "StartupPage");
    SetPage(to == Page::kMain ? "MainPage" : "StartupPage");
  };
  // Without a running loop (pictures drawn off screen) nothing else is under way: at once.
  if (loop().depth() == 0) {
    apply();
    return;
  }
  // Posted: pages ask from their refresh, which may run while a page is being shown.
  PostTask(std::move(apply));
}

void VLpanel::OnParameterChanged(TQFparameter& parameter) {
  // A media width changed on the panel or from the web reaches the layout at once.
  if (parameter.id() == kIdMediaWidth && parameter.value() > 0) {
    layout_editor_.SetMediaWidth(parameter.value());
  }
}

// --- Commands ---

void VLpanel::ApplyPrinterSkin() {
  std::string skin = ThePrinter().skin_name();
  if (skin.empty()) skin = "Default";
  if (skin == images().skin()) return;
  Log(kLogChannelTQF, "Panel: skin %s", skin.c_str());
  SetSkin(skin);
}

void VLpanel::ListsChanged() {
  storage::ComputeArraySpace();
  Refresh(false);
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
    case kCommandPrinterChanged:
      ApplyPrinterSkin();
      if (link_state() > 2) {
        views_.source->Redraw();
        views_.layout->Redraw();
        views_.job->Redraw();
      }
      return;
    case kCommandSourceQueueChanged:
      views_.source->Rescroll();
      ListsChanged();
      return;
    case kCommandPrintEnded:
      views_.job->Rescroll();
      views_.job->Redraw();
      return;
    case kCommandDatabasesChanged:
      views_.source->Rescroll();
      views_.job->Rescroll();
      ListsChanged();
      return;
    default:
      // The main page's widgets are handled by the page.
      return;
  }
}

// --- Refresh ---

void VLpanel::Refresh(bool tick) {
  const uint8_t link = link_state();
  // The main page asks for this from its own refresh; asking twice does nothing more.
  if (link == 0 && page_ == Page::kMain) ShowStartupPage();
  if (link < 2 || page_ != Page::kMain) return;
  // The main page's own refresh sets the enabled states of the layout commands, the toolbars
  // and the disk bar (on ticks the panel's tick has called it already).
  if (!tick) main_page_.PageRefresh(*this, false);
  if (touch_.state().owner != TouchOwner::kNone) return;
  if (!tick) {
    views_.source->Redraw();
    views_.layout->Redraw();
    views_.job->Redraw();
    return;
  }
  StartNextJob();
  if (array_queues_ == nullptr) return;
  queues::QueueDatabase& receiving = array_queues_->source_queue().receiving();
  bool receiving_any;
  {
    std::lock_guard lock(receiving);
    receiving_any = receiving.count() > 0;
  }
  // Reception progress moves.
  if (receiving_any) views_.source->Redraw();
}

void VLpanel::StartNextJob() {
  if (array_queues_ == nullptr || worker_command() != 0) return;
  // No new job while a maintenance operation rewrites the databases, nor while the operator
  // has a job entry open.
  if (MaintenanceRuns() || views_.job->HasOpenEntry()) return;
  // The started job leaves Queued for the active line: both show it at once.
  if (array_queues_->job_queue().StartNext()) views_.job->Rescroll();
}

// --- Touches ---

void VLpanel::TouchDown(bool no_widget, int x, int y) {
  touch_.TouchDown(no_widget, x, y, false, link_state(), MaintenanceRuns());
}

void VLpanel::DoubleTap(bool no_widget, int x, int y) {
  const TouchDispatch::Down down =
      touch_.TouchDown(no_widget, x, y, true, link_state(), MaintenanceRuns());
  // The menu stays reachable while a maintenance operation runs.
  if (no_widget && down.area == kAreaDiskBar && link_state() >= 2) RunMaintenanceMenu(*this);
}

void VLpanel::LongPress(int kind, int x, int y) {
  Log(Channel(), "LongPress: %d, %d, %d", kind, x, y);
  touch_.LongPress(x, y);
}

void VLpanel::TouchMove(bool /*no_widget*/, int x, int y) { touch_.TouchMove(x, y); }

void VLpanel::TouchUp(bool /*no_widget*/, int x, int y) {
  touch_.TouchUp(x, y, !releasing_press());
}

}  // namespace vellora
