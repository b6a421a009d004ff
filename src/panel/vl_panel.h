#pragma once

#include <utility>

#include "engine/print_job.h"
#include "layout/layout_editor.h"
#include "panel/image_properties_page.h"
#include "panel/main_page.h"
#include "panel/settings_page.h"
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

  // The floating pages over the main page (window thread; vl_panel_float_pages.cc). Each
  // returns FloatPage's result: 1 when the operator closed the page, 0 when it did not open.
  // The settings page; a changed media width rescales and renests the layout afterwards.
  int OpenSettings();
  // The image properties of layout entry `entry` (list index); changes reach the entry, with
  // one undo step, when the page closes.
  int OpenImageProperties(size_t entry);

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
  layout::LayoutEditor layout_editor_;  // window thread only
  UI_PAGE_Settings settings_page_;
  UI_PAGE_ImageProperties image_properties_page_{layout_editor_};
};

}  // namespace vellora
