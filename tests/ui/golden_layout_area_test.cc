// Reference pictures of the main page's layout area: repeats with steps over the grid, the
// guides and ruler marks during a drag, and a long layout scrolled with its hints and length.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/drive_map.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/layout_area.h"
#include "panel/main_page_fixture.h"
#include "panel/vl_panel.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "support/job_info.h"
#include "ui/golden.h"

namespace vellora {
namespace {

TQFparameter& Parameter(int id) { return TheParameters().ParameterById(id); }

class LayoutAreaImages : public GoldenImages {
 protected:
  void SetUp() override {
    GoldenImages::SetUp();
    testing::RegisterSettingsOnce();
    // Returns a reference into the registry from TheParameters(), so a value set through it stays
    // set for later tests unless it is put back, which is why TearDown resets the grid to 0.
    Parameter(kIdLayoutUnit).SetNumber(1);
    Parameter(kIdLayoutGrid).SetNumber(0);
    Parameter(kIdMediaWidth).SetNumber(1800);
    // The D, E and F folders must exist under the temporary root before the queues detect the
    // array and load, since the drive map now points there.
    SetDrivesRoot(root_.path());
    for (const char* disk : {"D", "E", "F"}) {
      std::filesystem::create_directories(root_.path() + "/" + disk + "/Vellora");
    }
    testing::SetTestPrintModes();
    queues_ = std::make_unique<ArrayQueues>([](int) {});
    queues_->DetectArray(false);
    queues_->LoadQueues();
    panel_ = std::make_unique<VLpanel>(queues_.get(), engine::PrintSettings{}, PanelGeometry{},
                                       Options());
    panel_->StartHeadless();
    ThePrinter().set_link_state(2);
    panel_->ShowMainPage();
    // The panel hands out its layout view as a base reference, and these tests need LayoutArea's
    // drawing rect, rulers and scroll offset, so the cast is checked and SetUp stops if it fails.
    area_ = dynamic_cast<LayoutArea*>(&panel_->layout_view());
    ASSERT_NE(area_, nullptr);
  }
  void TearDown() override {
    // The panel was given the raw queues pointer, so it is destroyed before the queues are stopped
    // and freed; the shared parameter, printer link, array hooks and drive root are then put back.
    panel_.reset();
    queues_->Stop();
    queues_.reset();
    Parameter(kIdLayoutGrid).SetNumber(0);
    ThePrinter().set_link_state(0);
    storage::SetArrayHooks({});
    SetDrivesRoot("");
    GoldenImages::TearDown();
  }

  // Adds an image of `width_mm` x `length_mm` whose preview runs from `left` to `right`.
  void AddImage(const std::string& name, double width_mm, double length_mm,
                std::array<uint8_t, 3> left, std::array<uint8_t, 3> right) {
    testing::TestJob spec;
    // Millimetres to pixels at 600 dpi, truncated: 100 mm gives 100 / 25.4 * 600 = 2362.2, so 2362
    // px.
    spec.width_px = static_cast<int32_t>(width_mm / 25.4 * 600);
    spec.height_px = static_cast<int32_t>(length_mm / 25.4 * 600);
    spec.resolution = 600;
    std::copy(left.begin(), left.end(), spec.rgb);
    std::copy(right.begin(), right.end(), spec.rgb2);
    testing::StoreTestJobInfo(name, spec, "DEF");
    ASSERT_TRUE(panel_->layout_editor().AddImage(name)) << name;
  }
  // The layout area as presented.
  gfx::Surface Captured() {
    std::vector<uint8_t> page;
    panel_->CapturePage(&page);
    const gfx::Rect r = panel_->touch_area(2);
    gfx::Surface area(r.width, r.height);
    const int width = panel_->geometry().width;
    for (int y = 0; y < r.height; ++y) {
      // Byte offset of the area's row y in the captured page at 4 bytes per pixel, e.g. r.x = 10,
      // r.y = 20, width 1920, y = 0 gives (20 * 1920 + 10) * 4 = 153640.
      const uint8_t* from = page.data() + (static_cast<size_t>(r.y + y) * width + r.x) * 4;
      for (int x = 0; x < r.width; ++x, from += 4) {
        // The three colour bytes are taken in reverse order (2, 1, 0) and packed fully opaque; the
        // fourth byte of each pixel is not read.
        area.Row(y)[x] = gfx::PackPixel(255, from[2], from[1], from[0]);
      }
    }
    area.MarkDirty();
    return area;
  }
  // Turns layout coordinates into panel touch coordinates by adding the drawing rect's origin and
  // the scroll offset, e.g. with offset -300 a layout y of 500 lands at d.y + 200.
  std::pair<int, int> At(int x, int y) const {
    const gfx::Rect d = area_->drawing();
    return {d.x + x, d.y + area_->scroll_offset() + y};
  }

  testing::TempDir root_;
  std::unique_ptr<ArrayQueues> queues_;
  std::unique_ptr<VLpanel> panel_;
  LayoutArea* area_ = nullptr;
};

TEST_F(LayoutAreaImages, RepeatsWithStepsOverTheGrid) {
  Parameter(kIdLayoutGrid).SetNumber(1);
  AddImage("tile", 100, 60, {200, 90, 60}, {40, 110, 190});
  AddImage("plain", 300, 200, {90, 170, 90}, {240, 220, 120});
  // The tile repeated over 700 x 500 mm, each column 20 mm lower, each row 30 mm further right.
  layout::EntryProperties p = panel_->layout_editor().entries()[0].properties;
  p.repeat_width_mm = 700;
  p.repeat_height_mm = 500;
  // 30 / 25.4 * 600 = 708.66, rounded to 709; 20 mm gives 472.44, so 472.
  p.step_x = 709;  // 30 mm at 600 dpi
  p.step_y = 472;  // 20 mm
  panel_->layout_editor().ChangeEntry(0, p);
  // Nesting runs after the change so the repeated tile is placed again before the capture.
  panel_->layout_editor().NestAll();
  Check("layout-repeats-grid", Captured());
}

TEST_F(LayoutAreaImages, GuidesAndRulerMarksDuringADrag) {
  AddImage("left", 200, 100, {200, 90, 60}, {40, 110, 190});
  AddImage("right", 150, 150, {90, 170, 90}, {240, 220, 120});
  const layout::LayoutEntry& first = panel_->layout_editor().entries()[0];
  // Five units past the second entry's origin, so the touch falls inside that entry and drags it.
  const layout::Point start{panel_->layout_editor().entries()[1].properties.x + 5,
                            panel_->layout_editor().entries()[1].properties.y + 5};
  const auto [x, y] = At(start.x, start.y);
  ASSERT_TRUE(area_->OfferTouch(2, x, y, false));
  // Near the first image's right edge and bottom: both snap, both guides show.
  const auto [tx, ty] = At(first.span_w + 3 + 5, first.span_h + 4 + 5);
  area_->Move(TouchOwner::kLayoutArea, tx + 200, ty + 300);
  area_->Move(TouchOwner::kLayoutArea, tx, ty);
  ASSERT_NE(panel_->layout_editor().guides(), layout::Guides{});
  Check("layout-drag-guides", Captured());
  // Released only after the capture, so the picture still shows the guides and ruler marks.
  area_->Release(TouchOwner::kLayoutArea, tx, ty, true);
}

TEST_F(LayoutAreaImages, ScrolledLongLayoutWithHintsAndLength) {
  AddImage("long", 400, 4000, {200, 90, 60}, {40, 110, 190});
  AddImage("short", 300, 500, {90, 170, 90}, {240, 220, 120});
  const gfx::Rect ruler = area_->left_ruler();
  const int mid = ruler.y + ruler.height / 2;
  // A touch on the left ruler at its vertical middle, dragged 300 up, is expected to scroll the
  // layout; the assertion pins the offset at -300 so the picture is taken from a known position.
  ASSERT_TRUE(area_->OfferTouch(2, ruler.x + 10, mid, false));
  area_->Move(TouchOwner::kLayoutArea, ruler.x + 10, mid - 300);
  area_->Release(TouchOwner::kLayoutArea, ruler.x + 10, mid - 300, true);
  ASSERT_EQ(area_->scroll_offset(), -300);
  Check("layout-scrolled", Captured());
}

}  // namespace
}  // namespace vellora
