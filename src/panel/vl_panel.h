#pragma once

#include <array>
#include <utility>

#include "engine/print_job.h"
#include "layout/layout_editor.h"
#include "panel/main_page.h"
#include "panel/startup_page.h"
#include "ui/panel.h"

namespace vellora {

class ArrayQueues;

// The application's panel: its pages (the start-up page until the printer is linked, then the
// main page), the tick with its start of the next job, the print of the Active job on the
// command worker, the application's posted commands and the settings the layout follows.
class VLpanel : public TQFpanel {
 public:
  enum class Page { kStartup, kMain };

  explicit VLpanel(ArrayQueues* array_queues = nullptr, engine::PrintSettings print = {},
                   Geometry geometry = {}, PanelOptions options = {});
  // With a given display (tests).
  VLpanel(ArrayQueues* array_queues, engine::PrintSettings print, Geometry geometry,
          PanelOptions options, std::unique_ptr<platform::Display> display);
  ~VLpanel() override;

  Page page() const { return page_; }
  layout::LayoutEditor& layout_editor() { return layout_editor_; }

  // --- Used by the main page (minimal; the frame's touch dispatch reads the areas). ---
  ArrayQueues* array_queues() const { return array_queues_; }
  // A touch area of the gesture code (1 to 6); other numbers are ignored.
  void SetTouchArea(int area, gfx::Rect rect);
  gfx::Rect touch_area(int area) const;
  // Back to the start-up page (the printer link dropped), and on to the main page.
  void ShowStartupPage();
  void ShowMainPage();
  MainPage& main_page() { return main_page_; }
  // --- end of the main page's part ---

 protected:
  void CreatePanel() override;
  void OnCommand(int id, int64_t parameter, bool async) override;
  void Refresh(bool tick) override;
  void OnParameterChanged(TQFparameter& parameter) override;

 private:
  void ApplyPrinterSkin();

  ArrayQueues* array_queues_;  // not owned; outlives the panel. Null in panel-only tests.
  engine::PrintSettings print_;  // read by the command worker; fixed from construction
  Page page_ = Page::kStartup;  // window thread only
  StartupPage startup_page_;
  MainPage main_page_;
  // Window thread only. After main_page_, whose hooks it takes.
  layout::LayoutEditor layout_editor_{main_page_.LayoutHooksFor(*this)};
  static constexpr int kTouchAreas = 7;
  std::array<gfx::Rect, kTouchAreas> touch_areas_{};  // window thread; index 0 unused
};

}  // namespace vellora
