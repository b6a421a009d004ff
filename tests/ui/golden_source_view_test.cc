// The source view of the main page in its three view modes, compared with its reference
// pictures (see docs/panel.md for regenerating them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/drive_map.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/main_page_fixture.h"
#include "panel/source_view.h"
#include "panel/vl_panel.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "support/source_images.h"
#include "support/temp_dir.h"
#include "ui/golden.h"
#include "ui/widget_gallery.h"

namespace vellora {
namespace {

// A part of the presented page.
gfx::Surface Crop(const gfx::Surface& page, const gfx::Rect& r) {
  gfx::Surface part(r.width, r.height);
  for (int y = 0; y < r.height; ++y) std::copy_n(page.Row(r.y + y) + r.x, r.width, part.Row(y));
  part.MarkDirty();
  return part;
}

// Entries that show every marking: selected in multi-select mode, a name too long for its box,
// files missing, a print mode other than the layout's (veiled), copies, and a reception under
// way in a mode other than the layout's (never veiled); then an entry swiped open.
TEST_F(GoldenImages, SourceViewInItsThreeModes) {
  testing::RegisterSettingsOnce();
  setenv("TZ", "UTC", 1);
  tzset();
  testing::TempDir root;
  SetDrivesRoot(root.path());
  for (const char* disk : {"D", "E", "F"}) {
    std::filesystem::create_directories(root.path() + "/" + disk + "/Vellora");
  }
  testing::SetTestPrintModes();
  TQFparameter& mode = TheParameters().ParameterById(kIdSourceQViewMode);
  {
    ArrayQueues queues([](int) {});
    queues.DetectArray(false);
    queues.LoadQueues();
    queues::QueueDatabase& recent = queues.source_queue().recent();
    using testing::AddSourceImage;
    AddSourceImage(recent, {.title = "Spring collection 2026 - large floral repeat on cotton satin, "
                                     "final proof for the customer"});
    AddSourceImage(recent, {.title = "Missing files", .invalid = true});
    AddSourceImage(recent, {.title = "Other print mode", .letter = 'B'});
    AddSourceImage(recent, {.title = "Stripes", .copies = 3});
    auto receiving = testing::AddReceiving(queues.source_queue(), {.title = "Incoming", .letter = 'B'});
    receiving->SetProgress(40, 100);
    {
      std::lock_guard lock(recent);
      recent.Get(0)->bytes[queues::kSelectedOffset] = 1;
    }

    VLpanel panel(&queues, {}, {}, Options());
    ASSERT_TRUE(panel.layout_editor().AddImage(storage::ReceiveTestJob(300, 12)));
    panel.main_page().view_modes().sources_multi_select = true;
    panel.main_page().set_clock([] { return std::time_t{testing::kSourceImageTime}; });
    panel.main_page().set_array_space([] { return ArraySpace{2048000, 1228800}; });
    panel.StartHeadless();
    ThePrinter().set_link_state(2);
    panel.ShowMainPage();
    ASSERT_EQ(panel.current_page(), &panel.main_page());
    for (int m : {0, 1, 2}) {
      mode.SetNumber(m);
      panel.source_view().Rescroll();
      Check("source-view-" + std::to_string(m),
            Crop(CapturePresented(panel), panel.touch_area(kAreaSourceList)));
    }
    // Out of multi-select mode, the last entry swiped open shows its two buttons.
    mode.SetNumber(0);
    panel.main_page().view_modes().sources_multi_select = false;
    PanelView& view = panel.source_view();
    const gfx::Rect area = panel.touch_area(kAreaSourceList);
    const int y = area.y + 3 * SourceView::kRowHeights[0] + 50;
    ASSERT_TRUE(view.OfferTouch(kAreaSourceList, area.x + 20, y, false));
    view.Move(TouchOwner::kSourceView, area.x + 220, y);
    view.Release(TouchOwner::kSourceView, area.x + 220, y, true);
    ASSERT_TRUE(view.HasOpenEntry());
    Check("source-view-open", Crop(CapturePresented(panel), area));
  }
  mode.SetNumber(0);
  ThePrinter().set_link_state(0);
  storage::SetArrayHooks({});
  SetDrivesRoot("");
}

}  // namespace
}  // namespace vellora
