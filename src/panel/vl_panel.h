#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/print_job.h"
#include "gfx/font.h"
#include "layout/layout_editor.h"
#include "panel/image_properties_page.h"
#include "panel/main_page.h"
#include "panel/panel_views.h"
#include "panel/settings_page.h"
#include "panel/startup_page.h"
#include "panel/touch_dispatch.h"
#include "ui/panel.h"

namespace vellora {

class ArrayQueues;

// The application's panel: its pages (the start-up page until the printer is linked, then the
// main page), the touch state shared by the main page's views and the routing of touches to
// them, the maintenance menu on the disk information bar, the tick with its start of the next
// job, the print of the Active job on the command worker and the application's posted
// commands.
//
// Threading: the window thread, except OnCommand(47, async) on the command worker and what
// TQFpanel allows from any thread.
class VLpanel : public TQFpanel {
 public:
  enum class Page { kStartup, kMain };
  // Pixels between a column's frame and what it holds.
  static constexpr int kFrameInset = 3;

  explicit VLpanel(ArrayQueues* array_queues = nullptr, engine::PrintSettings print = {},
                   Geometry geometry = {}, PanelOptions options = {});
  // With a given display (tests).
  VLpanel(ArrayQueues* array_queues, engine::PrintSettings print, Geometry geometry,
          PanelOptions options, std::unique_ptr<platform::Display> display);
  ~VLpanel() override;

  // The printer's link state: below 2 the panel takes no touches and stays on (or goes back
  // to) the start-up page.
  static uint8_t link_state();

  ArrayQueues* array_queues() { return array_queues_; }
  layout::LayoutEditor& layout_editor() { return layout_editor_; }
  int frame_inset() const { return kFrameInset; }
  // "Calibri" 12 pixels and "Arial Narrow" 18 pixels bold, as installed here: the queue
  // views' small texts and titles.
  const gfx::FontRef& small_font() const { return small_font_; }
  const gfx::FontRef& narrow_bold_font() const { return narrow_bold_font_; }

  // --- Touch ---
  // Area 1 job list, 2 layout area, 3 source list, 4 active job line, 6 disk information bar;
  // set by the main page. Other numbers are ignored.
  void SetTouchArea(int area, const gfx::Rect& rect);
  // The rectangle of touch area `area` (1 to 6); empty for other numbers.
  gfx::Rect touch_area(int area) const;
  TouchState& touch_state() { return touch_.state(); }
  // The main page's views; a null view puts back an inert one.
  PanelView& source_view() { return *views_.source; }
  PanelView& job_view() { return *views_.job; }
  PanelView& layout_view() { return *views_.layout; }
  void SetViews(std::unique_ptr<PanelView> source, std::unique_ptr<PanelView> job,
                std::unique_ptr<PanelView> layout);

  // --- Print mode and direction choices (the main page's fields offer them) ---
  // Rebuilds both lists for the current layout from the printer's print modes, selecting the
  // mode named `wanted` (else the first); returns the selected index, -1 for none.
  int BuildPrintModeChoices(std::string_view wanted = "");
  const std::vector<std::string>& print_mode_choices() const { return print_modes_; }
  const std::vector<std::string>& direction_choices() const { return directions_; }
  // Indexed by a print mode's direction byte.
  const std::array<std::string, 3>& direction_names() const;

  // --- Pages ---
  Page page() const { return page_; }
  // Switch pages once the current page's work is done (a page's refresh asks for it).
  void ShowMainPage();
  void ShowStartupPage();
  bool leaving_startup_page() const { return pending_page_ == Page::kMain; }
  // The Active list holds a job (left there by the previous run, or printing).
  bool active_job_waiting();

  // The floating pages over the main page (window thread; vl_panel_float_pages.cc). Each
  // returns FloatPage's result: 1 when the operator closed the page, 0 when it did not open.
  // The settings page; a changed media width rescales and renests the layout afterwards.
  int OpenSettings();
  // After the media width parameter was edited: when it differs from `width_before`, the
  // layout is scaled to it and nested again (one undo step).
  void ApplyMediaWidth(double width_before);
  // The image properties of layout entry `entry` (list index); changes reach the entry, with
  // one undo step, when the page closes.
  int OpenImageProperties(size_t entry);

  MainPage& main_page() { return main_page_; }

 protected:
  void CreatePanel() override;
  void OnCommand(int id, int64_t parameter, bool async) override;
  void Refresh(bool tick) override;
  void OnParameterChanged(TQFparameter& parameter) override;
  void TouchDown(bool no_widget, int x, int y) override;
  void DoubleTap(bool no_widget, int x, int y) override;
  void LongPress(int kind, int x, int y) override;
  void TouchMove(bool no_widget, int x, int y) override;
  void TouchUp(bool no_widget, int x, int y) override;

 private:
  void LoadApplicationImages();
  void ApplyPrinterSkin();
  void SwitchPage(Page to);
  // Recomputes the free space and refreshes the page after the lists changed.
  void ListsChanged();
  void StartNextJob();

  ArrayQueues* array_queues_;    // not owned; outlives the panel. Null in panel-only tests.
  engine::PrintSettings print_;  // read by the command worker; fixed from construction
  // Window thread only, from here on.
  Page page_ = Page::kStartup;
  std::optional<Page> pending_page_;  // a switch posted and not yet made
  StartupPage startup_page_{*this};
  MainPage main_page_;
  // After main_page_, whose hooks it takes; holds the undo history.
  layout::LayoutEditor layout_editor_{main_page_.LayoutHooksFor(*this)};
  UI_PAGE_Settings settings_page_;
  UI_PAGE_ImageProperties image_properties_page_{layout_editor_};
  PanelViews views_;
  TouchDispatch touch_{views_};
  std::vector<std::string> print_modes_;
  std::vector<std::string> directions_;
  gfx::FontRef small_font_;
  gfx::FontRef narrow_bold_font_;
};

}  // namespace vellora
