#include "panel/layout_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/main_page_fixture.h"
#include "panel/vl_panel_fixture.h"
#include "support/job_info.h"
#include "ui/keyboard.h"

namespace vellora {
namespace {

using layout::LayoutEditor;
using layout::Point;

TQFparameter& Parameter(int id) { return TheParameters().ParameterById(id); }

TEST(RulerSpacing, DivisionsAndMinorTicksFollowTheScale) {
  struct Case {
    double media_mm;
    double units;
    bool centimetres;
    double division;
    double minor;
  };
  const Case cases[] = {
      {1600, 1000, true, 62.5, 6.25},
      // Tenths would be 0.625 pixels apart: every second one is drawn.
      {16000, 1000, true, 6.25, 1.25},
      {1600, 1000, false, 158.75, 15.875},
      // 4 pixels exactly is still wide enough for tenths.
      {250, 100, true, 40, 4},
  };
  for (const Case& c : cases) {
    const RulerSpacing s = RulerSpacingFor(c.media_mm / c.units, c.centimetres);
    EXPECT_DOUBLE_EQ(s.division, c.division) << c.media_mm << " " << c.centimetres;
    EXPECT_DOUBLE_EQ(s.minor, c.minor) << c.media_mm << " " << c.centimetres;
  }
  EXPECT_EQ(RulerSpacingFor(0, true).division, 0);  // no scale yet: no ticks, no endless loop
}

TEST(RulerSpacing, LengthTextInMetresOrInches) {
  EXPECT_EQ(FormatLayoutLength(3004, true), "3.0 m");
  EXPECT_EQ(FormatLayoutLength(3996, true), "4.0 m");  // whole centimetres first
  EXPECT_EQ(FormatLayoutLength(1234, true), "1.2 m");
  EXPECT_EQ(FormatLayoutLength(2540, false), "100 in.");
  EXPECT_EQ(FormatLayoutLength(2553, false), "101 in.");
}

// The main page with its layout area over stored images of 100 x 50 mm (600 dpi), 2 mm per
// drawing unit on the default 1800 mm media.
class LayoutAreaTest : public testing::MainPageFixture {
 protected:
  void SetUp() override {
    MainPageFixture::SetUp();
    for (int id : {kIdLayoutUnit, kIdLayoutGrid, kIdMediaWidth})
      saved_.push_back(Parameter(id).value());
    Parameter(kIdLayoutUnit).SetNumber(1);
    area_ = dynamic_cast<LayoutArea*>(&panel_->layout_view());
    ASSERT_NE(area_, nullptr);
    area_->set_dialogs({.edit_media_width =
                            [this] {
                              Parameter(kIdMediaWidth).SetNumber(typed_width_);
                              return typed_width_ > 0;
                            },
                        .open_properties = [this](size_t i) { opened_.push_back(i); }});
  }
  void TearDown() override {
    const int ids[] = {kIdLayoutUnit, kIdLayoutGrid, kIdMediaWidth};
    for (size_t i = 0; i < saved_.size(); ++i) Parameter(ids[i]).SetNumber(saved_[i]);
    MainPageFixture::TearDown();
  }

  LayoutEditor& editor() { return panel_->layout_editor(); }
  // Adds an image `length_mm` long; false when the editor did not take it.
  bool AddImage(const std::string& name, double length_mm = 50) {
    testing::TestJob spec;
    spec.width_px = 2362;  // 100 mm at 600 dpi
    spec.height_px = static_cast<int32_t>(length_mm / 25.4 * 600);
    spec.resolution = 600;
    testing::StoreTestJobInfo(name, spec, "DEF");
    return editor().AddImage(name);
  }
  // The panel point over drawing unit `p` (scroll offset included).
  std::pair<int, int> At(Point p) const {
    const gfx::Rect d = area_->drawing();
    return {d.x + p.x, d.y + area_->scroll_offset() + p.y};
  }
  Point PositionOf(size_t i) {
    const auto& p = editor().entries().at(i).properties;
    return {p.x, p.y};
  }
  bool Touch(int x, int y, bool double_tap = false) {
    return area_->OfferTouch(2, x, y, double_tap);
  }

  LayoutArea* area_ = nullptr;
  double typed_width_ = 0;
  std::vector<size_t> opened_;
  std::vector<double> saved_;
};

TEST_F(LayoutAreaTest, DoubleTapOpensTheTopMostImageAndATapDragsIt) {
  ASSERT_TRUE(AddImage("under"));
  ASSERT_TRUE(AddImage("over"));
  // The second one over the first, shifted a little.
  layout::EntryProperties p = editor().entries()[1].properties;
  p.x = 10;
  p.y = 5;
  editor().ChangeEntry(1, p);
  const auto [x, y] = At({20, 10});  // inside both
  EXPECT_FALSE(Touch(x, y, true));
  EXPECT_EQ(opened_, std::vector<size_t>{1});
  const auto [ux, uy] = At({5, 2});  // the first one only
  EXPECT_FALSE(Touch(ux, uy, true));
  EXPECT_EQ(opened_, (std::vector<size_t>{1, 0}));

  EXPECT_TRUE(Touch(x, y));
  EXPECT_EQ(editor().dragged(), 1u);
  area_->Release(TouchOwner::kLayoutArea, x, y, true);
  EXPECT_FALSE(editor().dragged());
  // Nothing there, or the ruler: no drag.
  const auto [ex, ey] = At({600, 400});
  EXPECT_FALSE(Touch(ex, ey));
  EXPECT_FALSE(editor().dragged());
}

TEST_F(LayoutAreaTest, DraggingFarEnoughOffEitherSideRemovesAndUndoBringsItBack) {
  struct Case {
    const char* what;
    int pointer_x;  // drawing units
    bool removed;
  };
  const int media = editor().scale().media_units();
  const Case cases[] = {
      {"70 left", -70, false},
      {"71 left", -71, true},
      {"71 right", media + 71, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(AddImage("keep"));
    ASSERT_TRUE(AddImage("moved"));
    const Point before = PositionOf(1);
    // Whatever the removal mark covers outside the area comes back afterwards.
    const gfx::Rect jobs = panel_->touch_area(1);
    const gfx::Surface jobs_before = panel_->back_surface().Clone();
    const auto [x, y] = At({before.x + 5, before.y + 5});
    ASSERT_TRUE(Touch(x, y));
    const auto [tx, ty] = At({c.pointer_x, before.y + 200});
    area_->Move(TouchOwner::kLayoutArea, tx, ty);
    EXPECT_EQ(editor().entries()[1].selected, c.removed);
    area_->Release(TouchOwner::kLayoutArea, tx, ty, true);
    EXPECT_TRUE(W(kIdUndo).enabled());
    EXPECT_FALSE(W(kIdRedo).enabled());
    if (c.removed) {
      ASSERT_EQ(editor().entries().size(), 1u);
      jobs_before.Flush();
      panel_->back_surface().Flush();
      for (int row = jobs.y; row < jobs.bottom(); row += 7) {
        for (int col = jobs.x; col < jobs.right(); col += 7) {
          ASSERT_EQ(panel_->back_surface().Pixel(col, row), jobs_before.Pixel(col, row))
              << col << "," << row;
        }
      }
      Issue(kIdUndo);
      EXPECT_TRUE(W(kIdRedo).enabled());
      ASSERT_EQ(editor().entries().size(), 2u);
      EXPECT_EQ(std::string(editor().entries()[1].name()), "moved");
      EXPECT_EQ(PositionOf(1), before);
    } else {
      EXPECT_EQ(editor().entries().size(), 2u);
      EXPECT_NE(PositionOf(1), before);
    }
    editor().ClearLayout();
  }
}

// A drag step draws only what changed; the picture must still be the one a full redraw gives:
// no guide, ruler mark, removal mark or old place left behind.
TEST_F(LayoutAreaTest, DragStepsLeaveThePictureAFullRedrawWouldDraw) {
  ASSERT_TRUE(AddImage("fixed"));
  ASSERT_TRUE(AddImage("moved", 120));
  ASSERT_TRUE(AddImage("other", 80));
  layout::EntryProperties p = editor().entries()[0].properties;
  p.repeat_width_mm = 400;
  p.repeat_height_mm = 300;
  p.step_x = 500;
  p.step_y = 300;
  editor().ChangeEntry(0, p);
  editor().NestAll();
  Parameter(kIdLayoutGrid).SetNumber(1);
  area_->Redraw();
  const Point start = PositionOf(1);
  const auto [x, y] = At({start.x + 3, start.y + 3});
  ASSERT_TRUE(Touch(x, y));
  // Across the repeated image (snapping to it), off the left side (marked) and back.
  // The removal mark over the left ruler and its marks, then off the other side.
  const int path[][2] = {{40, 30},   {120, 60}, {203, 152}, {-100, 200}, {-72, 230},
                         {-80, 260}, {150, 90}, {201, 63},  {980, 120},  {200, 90}};
  const gfx::Rect whole = panel_->touch_area(2).Union(panel_->touch_area(1));
  for (const auto& to : path) {
    const auto [tx, ty] = At({to[0], to[1]});
    area_->Move(TouchOwner::kLayoutArea, tx, ty);
    const gfx::Surface stepped = panel_->back_surface().Clone();
    area_->Redraw();
    stepped.Flush();
    panel_->back_surface().Flush();
    int differ = 0;
    for (int row = whole.y; row < whole.bottom(); ++row) {
      for (int col = whole.x; col < whole.right(); ++col) {
        differ += stepped.Pixel(col, row) != panel_->back_surface().Pixel(col, row);
      }
    }
    EXPECT_EQ(differ, 0) << "after the move to " << to[0] << "," << to[1];
  }
  area_->Release(TouchOwner::kLayoutArea, 0, 0, true);
}

// An image a few pixels small repeated over the whole media: its span shows the preview's mean
// colour instead of hundreds of thousands of copies.
TEST_F(LayoutAreaTest, TinyCopiesFillTheirSpanWithThePreviewsMeanColour) {
  testing::TestJob spec;
  spec.width_px = spec.height_px = 236;  // 10 mm at 600 dpi: 5 x 5 units
  spec.resolution = 600;                 // preview (200, 100, 50) and (10, 20, 30)
  testing::StoreTestJobInfo("dot", spec, "DEF");
  ASSERT_TRUE(editor().AddImage("dot"));
  layout::EntryProperties p = editor().entries()[0].properties;
  p.repeat_width_mm = 1800;
  p.repeat_height_mm = 100000;
  editor().ChangeEntry(0, p);
  area_->Redraw();
  const auto [x, y] = At({300, 200});
  panel_->back_surface().Flush();
  const uint32_t pixel = panel_->back_surface().Pixel(x, y);
  EXPECT_EQ(gfx::PixelRed(pixel), 105);
  EXPECT_EQ(gfx::PixelGreen(pixel), 60);
  EXPECT_EQ(gfx::PixelBlue(pixel), 40);
}

TEST_F(LayoutAreaTest, ALostFingerEndsTheDragWithoutRemoving) {
  ASSERT_TRUE(AddImage("only"));
  const Point before = PositionOf(0);
  const auto [x, y] = At({before.x + 5, before.y + 5});
  ASSERT_TRUE(Touch(x, y));
  const auto [tx, ty] = At({-200, 300});
  area_->Move(TouchOwner::kLayoutArea, tx, ty);
  area_->Release(TouchOwner::kLayoutArea, tx, ty, false);
  ASSERT_EQ(editor().entries().size(), 1u);
  EXPECT_EQ(PositionOf(0), before);
  EXPECT_FALSE(editor().entries()[0].selected);
}

TEST_F(LayoutAreaTest, MediaWidthFromTheRulerRenestsInOneUndoStep) {
  ASSERT_TRUE(AddImage("first"));
  ASSERT_TRUE(AddImage("second"));
  const Point second = PositionOf(1);
  ASSERT_EQ(second.y, 0);  // side by side on 1800 mm
  const gfx::Rect handle = area_->media_width_handle();
  typed_width_ = 150;  // room for one image across
  Touch(handle.x + 20, handle.y + 20);
  EXPECT_DOUBLE_EQ(editor().scale().media_width_mm(), 150);
  EXPECT_EQ(PositionOf(0), (Point{0, 0}));
  EXPECT_EQ(PositionOf(1).x, 0);
  EXPECT_GT(PositionOf(1).y, 0);
  Issue(kIdUndo);
  EXPECT_EQ(PositionOf(1), second);
  Issue(kIdUndo);  // the next step back is the second image's addition
  EXPECT_EQ(editor().entries().size(), 1u);

  // The keyboard closed without a value: nothing changes.
  typed_width_ = 0;
  Touch(handle.x + 20, handle.y + 20);
  EXPECT_EQ(editor().entries().size(), 1u);
}

TEST_F(LayoutAreaTest, CornerBoxTogglesTheUnitAndTheLengthText) {
  ASSERT_TRUE(AddImage("long", 3000));  // 3 m: longer than the visible part
  area_->Redraw();
  const gfx::Rect box = area_->corner();
  EXPECT_EQ(area_->unit_text(), "cm");
  EXPECT_EQ(area_->length_text(), "3.0 m");
  Touch(box.x + 5, box.y + 5);
  EXPECT_EQ(Parameter(kIdLayoutUnit).value(), 0);
  EXPECT_EQ(area_->unit_text(), "inch");
  EXPECT_EQ(area_->length_text(), "118 in.");
  Touch(box.x + 5, box.y + 5);
  EXPECT_EQ(area_->unit_text(), "cm");
  EXPECT_EQ(area_->length_text(), "3.0 m");
}

TEST_F(LayoutAreaTest, LeftRulerScrollsJumpsToTheEndAndBackToTheTop) {
  ASSERT_TRUE(AddImage("long", 3000));
  area_->Redraw();
  const gfx::Rect ruler = area_->left_ruler();
  const gfx::Rect d = area_->drawing();
  const int length = area_->layout_length();
  ASSERT_GT(length, d.height);

  // Scrolling follows the finger, never above the top.
  const int mid = ruler.y + ruler.height / 2;
  ASSERT_TRUE(Touch(ruler.x + 10, mid));
  area_->Move(TouchOwner::kLayoutArea, ruler.x + 10, mid - 200);
  EXPECT_EQ(area_->scroll_offset(), -200);
  area_->Move(TouchOwner::kLayoutArea, ruler.x + 10, mid + 50);
  EXPECT_EQ(area_->scroll_offset(), 0);
  area_->Move(TouchOwner::kLayoutArea, ruler.x + 10, mid - 120);
  area_->Release(TouchOwner::kLayoutArea, ruler.x + 10, mid - 120, true);
  EXPECT_FALSE(area_->ruler_scrolling());
  EXPECT_EQ(area_->scroll_offset(), -120);

  // The down hint: the end of the layout 100 pixels above the bottom.
  EXPECT_FALSE(Touch(ruler.x + 10, ruler.bottom() - 10));
  EXPECT_EQ(area_->scroll_offset(), d.height - length - 100);
  EXPECT_EQ(area_->length_text(), "");  // it no longer continues below
  // Near the top while scrolled: back to the top.
  EXPECT_FALSE(Touch(ruler.x + 10, d.y + 10));
  EXPECT_EQ(area_->scroll_offset(), 0);
}

// The media width handle on the running panel: the numeric keyboard opens over it, and the
// entered width reaches the layout's scale.
class LayoutAreaPanelTest : public testing::VLpanelTest {
 protected:
  void SetUp() override {
    testing::RegisterSettingsOnce();
    width_before_ = Parameter(kIdMediaWidth).value();
    VLpanelTest::SetUp();
  }
  void TearDown() override {
    VLpanelTest::TearDown();
    Parameter(kIdMediaWidth).SetNumber(width_before_);
  }
  // The keyboard open now (window thread).
  TQFkeyboard* Keyboard() { return dynamic_cast<TQFkeyboard*>(panel().loop().input_window()); }
  TQFkeyboard* OpenKeyboard() {
    return Call([this] { return Keyboard(); });
  }
  double width_before_ = 0;
};

TEST_F(LayoutAreaPanelTest, MediaWidthHandleOpensTheKeyboardAndRescales) {
  LinkPrinter();
  const gfx::Rect handle = Call(
      [this] { return dynamic_cast<LayoutArea&>(panel().layout_view()).media_width_handle(); });
  ASSERT_FALSE(handle.empty());
  TapCentre(handle);
  ASSERT_TRUE(recorder_.WaitFor([this] { return OpenKeyboard() != nullptr; }));
  Call([this] {
    TQFkeyboard* keyboard = Keyboard();
    keyboard->PressKey(TQFkeyboard::kClear);
    for (char c : std::string("900")) keyboard->PressKey(TQFkeyboard::kCharBase + c);
    keyboard->PressKey(TQFkeyboard::kEnter);
  });
  ASSERT_TRUE(recorder_.WaitFor([this] {
    return Call([this] { return panel().layout_editor().scale().media_width_mm(); }) == 900;
  }));
  EXPECT_EQ(OpenKeyboard(), nullptr);
}

}  // namespace
}  // namespace vellora
