// The settings and image properties pages as the operator uses them: opened over the real
// panel, fields changed as their editors change them, closed with the close button; what the
// layout and its undo history show afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "layout/layout_fixture.h"
#include "panel/main_page_fixture.h"
#include "panel/vl_panel.h"
#include "platform/display.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/field.h"
#include "ui/float_page.h"

namespace vellora {
namespace {

using testing::RegisterSettingsOnce;
using testing::WaitFor;

TQFparameter& Setting(int32_t id) { return TheParameters().ParameterById(id); }

// The program's panel on a headless display, its window thread running, with 902 mm of media
// (a millimetre a drawing unit) and the array of the layout tests behind its editor.
class FloatPagesTest : public layout::LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    RegisterSettingsOnce();
    Setting(kIdMediaWidth).SetNumber(902);
    Setting(kIdLayoutUnit).SetNumber(2);  // mm
    Setting(kIdRepeatUnit).SetNumber(0);  // millimetres
    panel_ = std::make_unique<VLpanel>(nullptr, engine::PrintSettings{}, PanelGeometry{},
                                       PanelOptions{.headless = true, .root = skin_.path()},
                                       platform::OpenHeadlessDisplay({}));
    std::promise<void> started;
    panel_->SetOnStarted([&started] { started.set_value(); });
    window_thread_ = std::thread([this] { panel_->RunLoop(); });
    ASSERT_EQ(started.get_future().wait_for(testing::kWaitLimit), std::future_status::ready);
    Call([this] { editor().SetMediaWidth(902); });
  }
  void TearDown() override {
    panel_->EndRun(0);
    window_thread_.join();
    panel_.reset();
    LayoutFixture::TearDown();
  }

  layout::LayoutEditor& editor() { return panel_->layout_editor(); }

  // Runs `f` on the window thread (also while a floating page is open) and returns its result.
  template <typename F>
  auto Call(F f) -> std::invoke_result_t<F> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(f));
    auto result = task->get_future();
    panel_->PostTask([task] { (*task)(); });
    EXPECT_EQ(result.wait_for(testing::kWaitLimit), std::future_status::ready);
    return result.get();
  }

  // Opens a page with `open` on the window thread and waits until its close button is there.
  void Open(std::function<int()> open) {
    closed_ = false;
    panel_->PostTask([this, open = std::move(open)] {
      result_ = open();
      closed_ = true;
    });
    ASSERT_TRUE(WaitFor([&] { return Call([this] { return Floating(); }) || closed_.load(); }));
  }
  bool Floating() {
    const TQFwidget* close = panel_->widget(64);
    return close != nullptr && close->name() == TQFfloatpage::kCloseName;
  }
  // What a field's editor does when the operator enters `text`.
  void Enter(int32_t id, const std::string& text) {
    Call([&] {
      ASSERT_TRUE(Setting(id).SetText(text)) << id << " " << text;
      panel_->IssueWidgetCommand(*panel_->widget(id));
    });
  }
  std::string Shows(int32_t id) {
    return Call([&] { return dynamic_cast<Field&>(*panel_->widget(id)).value_text(); });
  }
  void Close() {
    const gfx::Rect r = Call([this] { return panel_->widget(64)->rect(); });
    panel_->PostTouch(r.x + r.width / 2, r.y + r.height / 2, TouchKind::kDown);
    panel_->PostTouch(r.x + r.width / 2, r.y + r.height / 2, TouchKind::kUp);
    ASSERT_TRUE(WaitFor([&] { return closed_.load(); }));
    EXPECT_EQ(result_.load(), 1);
  }
  void OpenImageProperties(size_t entry) {
    Open([this, entry] { return panel_->OpenImageProperties(entry); });
  }
  size_t UndoSize() {
    return Call([this] { return editor().history().undo_size(); });
  }
  layout::EntryProperties PropertiesOf(size_t index) {
    return Call([this, index] { return editor().entries().at(index).properties; });
  }
  std::vector<layout::Point> Placed() {
    return Call([this] {
      std::vector<layout::Point> at;
      for (const auto& e : editor().entries()) at.push_back({e.properties.x, e.properties.y});
      return at;
    });
  }
  void AddImages(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      MakeJob(name);  // 100 x 50 mm, 1000 x 500 pixels
      ASSERT_TRUE(Call([this, name] { return editor().AddImage(name); })) << name;
    }
  }

  testing::TempDir skin_;  // no skin pictures: the pages work without them
  std::unique_ptr<VLpanel> panel_;
  std::thread window_thread_;
  std::atomic<bool> closed_{false};
  std::atomic<int> result_{-1};
};

TEST_F(FloatPagesTest, ClosingWithoutChangesRecordsNoUndoStep) {
  AddImages({"North"});
  Call([this] { editor().ChangeEntry(0, {.repeat_width_mm = 300, .repeat_height_mm = 1500}); });
  const size_t steps = UndoSize();
  const layout::EntryProperties before = PropertiesOf(0);

  OpenImageProperties(0);
  EXPECT_EQ(Shows(kFieldRepeatX), "300");
  EXPECT_EQ(Shows(kFieldTilesX), "3");
  EXPECT_EQ(Shows(kFieldRepeatY), "1500");
  // A change of unit alone changes how the distances read, not the image.
  Enter(kIdRepeatUnit, "<Meters>");
  EXPECT_EQ(Shows(kFieldRepeatY), "1.50");
  EXPECT_EQ(Shows(kFieldRepeatX), "0.30");
  Close();

  EXPECT_EQ(UndoSize(), steps);
  EXPECT_EQ(PropertiesOf(0), before);
}

TEST_F(FloatPagesTest, AChangedImageIsOneUndoStep) {
  AddImages({"North"});
  const size_t steps = UndoSize();

  OpenImageProperties(0);
  Enter(kFieldStepY, "100");
  Enter(kFieldStepX, "250");  // a quarter of the image's 1000 pixels
  EXPECT_EQ(Shows(kFieldFractionX), "1/4");
  EXPECT_EQ(Shows(kFieldStepY), "0");
  Enter(kFieldTilesY, "4");
  EXPECT_EQ(Shows(kFieldRepeatY), "200");
  Close();

  EXPECT_EQ(UndoSize(), steps + 1);
  const layout::EntryProperties changed = PropertiesOf(0);
  EXPECT_EQ(changed.step_x, 250);
  EXPECT_EQ(changed.step_y, 0);
  EXPECT_EQ(changed.repeat_height_mm, 200);
  EXPECT_EQ(Call([this] { return editor().entries()[0].span_h; }), 200);

  Call([this] { editor().UndoStep(); });
  EXPECT_EQ(PropertiesOf(0), layout::EntryProperties{});
}

TEST_F(FloatPagesTest, AnEntryThatIsNotThereOpensNothing) {
  AddImages({"North"});
  OpenImageProperties(1);
  ASSERT_TRUE(WaitFor([&] { return closed_.load(); }));
  EXPECT_EQ(result_.load(), 0);
}

TEST_F(FloatPagesTest, ANewMediaWidthRescalesAndRenestsTheLayout) {
  AddImages({"North", "East"});
  ASSERT_EQ(Placed(), (std::vector<layout::Point>{{0, 0}, {110, 0}}));

  // Unchanged: nothing moves and nothing is recorded.
  const size_t steps = UndoSize();
  Open([this] { return panel_->OpenSettings(); });
  EXPECT_EQ(Shows(kIdImageName), "mm");
  EXPECT_EQ(Shows(kIdMediaWidth), "902");
  Close();
  EXPECT_EQ(UndoSize(), steps);

  // Half the width: every image is twice as many units wide, and placed again with the gap.
  Open([this] { return panel_->OpenSettings(); });
  Enter(kIdMediaWidth, "451");
  Close();
  EXPECT_DOUBLE_EQ(Call([this] { return editor().scale().mm_per_unit(); }), 0.5);
  EXPECT_EQ(Call([this] { return editor().entries()[0].w; }), 200);
  EXPECT_EQ(Placed(), (std::vector<layout::Point>{{0, 0}, {220, 0}}));
  EXPECT_EQ(UndoSize(), steps + 1);
}

}  // namespace
}  // namespace vellora
