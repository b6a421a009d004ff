// Floating pages: where the window opens, that its widgets draw in it, take the touches and
// reach its page's handler, and that the page below is left as it was.
#include "ui/float_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/parameter.h"
#include "ui/field.h"
#include "ui/ui_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

constexpr uint32_t kButtonFlags = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kLabelFlags = static_cast<uint32_t>(WidgetKind::kLabel);
constexpr uint32_t kFieldFlags = static_cast<uint32_t>(WidgetKind::kField);
// Both pages have a button with this id; the floating one's is found while it is open.
constexpr int kShared = 5;
constexpr int kCloseWidget = 9;
constexpr gfx::Rect kBelowButton{100, 100, 200, 80};

TEST(FloatPagePlace, CentredOnTheTouchAndKeptInsideThePanel) {
  const PanelGeometry g;
  const struct {
    const char* what;
    gfx::Size extent;
    TouchPoint touch;
    gfx::Rect expected;
  } cases[] = {
      {"centred", {400, 300}, {960, 540}, {760, 390, 400, 300}},
      {"near the top left corner", {400, 300}, {10, 10}, {16, 16, 400, 300}},
      {"near the bottom right corner", {400, 300}, {1915, 1075}, {1504, 764, 400, 300}},
      {"larger than the panel", {3000, 2000}, {200, 900}, {16, 16, 1888, 1048}},
      {"as wide as the panel allows", {1888, 100}, {1500, 540}, {16, 490, 1888, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TQFfloatpage::Place(g, c.extent, c.touch), c.expected) << c.what;
  }
}

// A page that records its lifecycle as well as its commands.
class LifecyclePage : public ScriptedPage {
 public:
  LifecyclePage(std::string name, std::function<void(TQFpage&)> define, Recorder& recorder)
      : ScriptedPage(std::move(name), std::move(define), recorder), recorder_(recorder) {}

 protected:
  void Shown(TQFpanel&) override { recorder_.Add("Shown"); }
  void Hidden(TQFpanel&) override { recorder_.Add("Hidden"); }
  void PageRefresh(TQFpanel&, bool tick) override {
    recorder_.Add(std::string("Refresh(") + (tick ? "tick" : "shown") + ")");
  }

 private:
  Recorder& recorder_;
};

class FloatPageTest : public PanelTest {
 protected:
  void SetUp() override {
    skin_.AddSolid("Skins/Default/TQF/Floating_ground.png", 36, 36, kFrameYellow);
    PanelTest::SetUp();
    AddPage("Below", [](TQFpage& page) {
      page.Add(kShared, kButtonFlags, 4096 + kBelowButton.x, 4096 + kBelowButton.y,
               4096 + kBelowButton.width, 4096 + kBelowButton.height, "", "ID_BELOW", "Below");
    });
    // 6 x 4 cells: a button, a label and a close widget.
    floating_ = std::make_unique<LifecyclePage>(
        "Floating",
        [](TQFpage& page) {
          page.Add(kShared, kButtonFlags, 1, 1, 2, 1, "", "ID_FLOAT", "Float");
          page.Add(6, kLabelFlags, 1, 2, 3, 1, "", "ID_TEXT", "Text");
          page.Add(kCloseWidget, kButtonFlags, 4, 3, 2, 1, "", TQFfloatpage::kCloseName, "Done");
        },
        recorder_);
    floating_->takes = {kShared};
    floating_->on_taken = [this](TQFpanel&, int id) {
      recorder_.Add("FloatTook(" + std::to_string(id) + ")");
    };
    ASSERT_TRUE(Call([this] { return panel().RegisterPage(floating_.get()); }));
    ASSERT_TRUE(ShowPage("Below"));
  }
  void TearDown() override {
    PanelTest::TearDown();  // the panel goes first: it points at the page
    floating_.reset();
  }

  // The window a 6 x 4 cell page gets when the last touch was at `touch`.
  gfx::Rect ExpectedWindow(TouchPoint touch) {
    const PanelGeometry& g = panel().geometry();
    return TQFfloatpage::Place(g, {6 * g.cell_width(), 4 * g.cell_height()}, touch);
  }
  void Open(const std::string& name) {
    OpenModal([this, name] { return FloatPage(panel(), name); });
  }
  gfx::Rect RectOf(int id) {
    return Call([this, id] { return panel().widget(id)->rect(); });
  }
  std::vector<uint8_t> Capture() {
    std::vector<uint8_t> pixels;
    panel().CapturePage(&pixels);
    return pixels;
  }

  std::unique_ptr<LifecyclePage> floating_;
};

TEST_F(FloatPageTest, WidgetsDrawInTheWindowTakeTouchesAndReachThePageHandler) {
  const std::vector<uint8_t> before = Capture();
  RemoteTap(1200, 700);  // on the panel's ground: where the window will open
  Open("Floating");
  ASSERT_TRUE(recorder_.WaitForCount("Refresh(shown)", 1));
  EXPECT_EQ(recorder_.Count("Shown"), 1u);

  const gfx::Rect window = ExpectedWindow({1200, 700});
  const PanelGeometry& g = panel().geometry();
  const gfx::Rect button = RectOf(kShared);
  EXPECT_EQ(button, (gfx::Rect{window.x + g.cell_width(), window.y + g.cell_height(),
                               2 * g.cell_width(), g.cell_height()}));
  const Rgb face = PresentedAt(button.x + button.width / 2, button.y + 3);
  EXPECT_EQ(face.r, 255);
  EXPECT_EQ(face.g, 0);
  // The window's ground lies between its widgets.
  const Rgb ground = PresentedAt(window.x + 30, window.bottom() - 30);
  EXPECT_EQ(ground.r, 255);
  EXPECT_EQ(ground.g, 255);
  EXPECT_EQ(ground.b, 0);

  // A tap on the floating button: its page takes the command, nothing else sees it.
  TapCentre(button);
  ASSERT_TRUE(recorder_.WaitForCount("FloatTook(5)", 1));
  EXPECT_EQ(recorder_.Count("Command(5"), 0u);
  // Ticks reach the floating page.
  ASSERT_TRUE(recorder_.WaitForCount("Refresh(tick)", 1));

  TapCentre(RectOf(kCloseWidget));
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 1);
  EXPECT_EQ(recorder_.Count("Hidden"), 1u);

  // The page below is as it was, and its button works again.
  EXPECT_EQ(Capture(), before);
  EXPECT_EQ(RectOf(kShared), kBelowButton);
  recorder_.Clear();
  TapCentre(kBelowButton);
  ASSERT_TRUE(recorder_.WaitForCount("Command(5,0,0)", 1));
  EXPECT_EQ(recorder_.Count("FloatTook"), 0u);
}

TEST_F(FloatPageTest, CloseButtonClosesAndUnknownPagesDoNotOpen) {
  RemoteTap(300, 300);
  Open("Floating");
  const gfx::Rect window = ExpectedWindow({300, 300});
  TapCentre({window.right() - TQFfloatpage::kCloseSize - 4, window.y + 4,
             TQFfloatpage::kCloseSize, TQFfloatpage::kCloseSize});
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 1);

  recorder_.Clear();
  Open("NoSuchPage");
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 0);
  EXPECT_EQ(Call([this] { return panel().overlay_count(); }), 0);
}

// Both pages show the field of parameter 1600 (0..1000, now 7).
class FloatingFieldTest : public FloatPageTest {
 protected:
  std::string Shown() {
    return Call([this] { return dynamic_cast<Field*>(panel().widget(1600))->value_text(); });
  }
  std::atomic<int32_t> bound_{0};
  TQFparameter value_{"", 0, 7, 1000, &bound_, 1600, "%.0lf"};
};

TEST_F(FloatingFieldTest, AParameterChangeRefreshesTheFieldOnBothPages) {
  AddPage("FieldBelow", [](TQFpage& p) {
    p.Add(1600, kFieldFlags, 4096 + 100, 4096 + 600, 4096 + 300, 4096 + 60, "", "ID_VALUE");
  });
  AddPage("FieldFloat", [](TQFpage& p) { p.Add(1600, kFieldFlags, 1, 1, 3, 1, "", "ID_VALUE"); });
  ASSERT_TRUE(ShowPage("FieldBelow"));
  const gfx::Rect below = RectOf(1600);
  OpenModal([this] { return FloatPage(panel(), "FieldFloat"); });
  ASSERT_NE(RectOf(1600), below);  // the floating page's field

  value_.SetNumber(42);
  ASSERT_TRUE(recorder_.WaitFor([&] { return recorder_.Has("ParameterChanged(1600,window)"); }));
  EXPECT_EQ(Shown(), "42");
  // Escape closes the window; the field below was kept current too.
  Inject(platform::DisplayEvent::Kind::kKey, 0, 0, Now(), 27);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(modal_result_.load(), 1);
  ASSERT_EQ(RectOf(1600), below);
  EXPECT_EQ(Shown(), "42");
}

}  // namespace
}  // namespace vellora::testing
