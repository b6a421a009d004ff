#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "layout/layout_editor.h"
#include "panel/disk_bar.h"
#include "panel/main_page_commands.h"
#include "panel/main_page_ids.h"
#include "ripports/printer_state.h"
#include "ui/page.h"

namespace vellora {

class VLpanel;

// "MainPage": the operator's page once the printer is linked. Three framed columns (jobs,
// layout, sources) with their selectors and toolbars, the print and layout command row, the
// status line and the disk information bar. It defines the panel's touch areas, switches the
// toolbars with the views' multi-select mode, enables what needs a layout, and runs the
// commands of its buttons and fields on the queues and the layout editor.
//
// Shown only by VLpanel (it reaches the queues and the editor through it). Window thread only.
class MainPage : public TQFpage {
 public:
  // Touch areas of the panel's gesture code.
  enum TouchArea : int {
    kAreaJobList = 1,
    kAreaLayout = 2,
    kAreaSourceList = 3,
    kAreaActiveJob = 4,
    kAreaDiskBar = 6,
  };
  // The product version shown in the status line.
  static constexpr const char* kVersion = "2.30";

  MainPage() : TQFpage("MainPage") {}

  void DefineWidgets() override;
  void Shown(TQFpanel& panel) override;
  void Hidden(TQFpanel& panel) override;
  void PageRefresh(TQFpanel& panel, bool tick) override;
  bool Command(TQFpanel& panel, int id, int64_t parameter, bool async) override;

  // The editor's hooks into the panel's parameters, the page and the job queue.
  layout::LayoutHooks LayoutHooksFor(VLpanel& panel);

  // A job view button's action with its confirmation, as the toolbar runs it; the page then
  // refreshes. True when it was done.
  bool RunJobAction(TQFpanel& panel, int code, bool active_line);

  // The queue views' multi-select modes (the views set them; select all starts them).
  QueueViewModes& view_modes() { return modes_; }

  // Redraws of the parts that other code draws: the queue views (areas 1, 3 and 4) and the
  // layout area. Empty hooks do nothing.
  struct ViewHooks {
    std::function<void()> redraw_jobs;
    std::function<void()> redraw_sources;
    std::function<void()> redraw_layout;
  };
  void set_view_hooks(ViewHooks hooks) { view_hooks_ = std::move(hooks); }
  // Confirmation and information boxes (default: the message boxes over the panel).
  void set_dialogs(std::function<bool(const std::string&)> ask,
                   std::function<void(const std::string&)> inform);

  // The information box over the page (or the replacement set_dialogs gave).
  void ShowInformation(TQFpanel& panel, const std::string& text);

  // Where the status line and the disk bar take the time and the array's room (default: the
  // wall clock and the array's volumes); reference pictures fix both.
  void set_clock(std::function<std::time_t()> now) { now_ = std::move(now); }
  void set_array_space(std::function<ArraySpace()> space) { array_space_ = std::move(space); }

  // The pixel rectangle of the disk information bar's area.
  static gfx::Rect DiskArea();

 private:
  void UpdateToolbars(TQFpanel& panel);
  void UpdateEnabled(TQFpanel& panel);
  // Rebuilds the print mode and direction choices for the layout's family.
  void UpdatePrintModes(TQFpanel& panel);
  void UpdateDirections(TQFpanel& panel);
  void ShowDirections(VLpanel& panel);
  void UpdateStatusLine(TQFpanel& panel);
  void UpdateActiveJob(TQFpanel& panel);
  void DrawDiskState(TQFpanel& panel, bool tick);
  void DefineTouchAreas(VLpanel& panel);
  MainPageContext ContextFor(VLpanel& panel);

  QueueViewModes modes_;
  ViewHooks view_hooks_;
  std::function<bool(const std::string&)> ask_;
  std::function<void(const std::string&)> inform_;
  std::function<std::time_t()> now_;
  std::function<ArraySpace()> array_space_;
  bool shown_ = false;
  int disk_ticks_ = 0;  // ticks since the disk bar began to warn, for the icon's blinking
};

}  // namespace vellora
