// The panel as the operator sees it: widgets placed on the grid or in pixels, pages with their
// layout overrides, access levels drawn faded, the presented page, and parameter changes from
// other threads reaching the fields that show them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/parameter.h"
#include "gfx/painter.h"
#include "ui/button.h"
#include "ui/dc.h"
#include "ui/field.h"
#include "ui/ui_fixture.h"
#include "ui/widget_descriptor.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kLed = static_cast<uint32_t>(WidgetKind::kLed);
constexpr uint32_t kField = static_cast<uint32_t>(WidgetKind::kField);

// The descriptor gets id 1 and, by default, no page. The placement cases then use the panel's own
// cells, and only "a page's own cells" passes a page.
WidgetDescriptor Descriptor(uint32_t flags, double x, double y, double width, double height,
                            TQFpage* page = nullptr) {
  WidgetDescriptor d;
  d.id = 1;
  d.flags = flags;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.page = page;
  return d;
}

// The panel grid starts at 12,9 with cells 79 by 59. Cell 2,3 with size 2 by 1 gives x = 12 + 2*79
// = 170, y = 9 + 3*59 = 186, width 158 and height 59. A position of -1,-1 starts at the previous
// widget's right and bottom edges: 100+50 = 150 and 200+60 = 260. For pixel values only the low 12
// bits count, so 4096+4096+15 places at 15.
TEST_F(PanelTest, PlacementInPixelsCellsAndAfterThePreviousWidget) {
  TQFpage own_cells("own cells");
  own_cells.SetCellSize({100, 50});
  const gfx::Rect previous{100, 200, 50, 60};
  const struct {
    const char* what;
    WidgetDescriptor d;
    gfx::Size natural;
    gfx::Rect expected;
  } cases[] = {
      {"pixels",
       Descriptor(0, Pixels(15), Pixels(20), Pixels(30), Pixels(40)),
       {},
       {15, 20, 30, 40}},
      {"pixels, only the low 12 bits",
       Descriptor(0, 4096 + 4096 + 15, Pixels(0), Pixels(1), Pixels(1)),
       {},
       {15, 0, 1, 1}},
      {"cells", Descriptor(0, 2, 3, 2, 1), {}, {12 + 2 * 79, 9 + 3 * 59, 2 * 79, 59}},
      {"after the previous", Descriptor(0, -1, -1, 1, 1), {}, {150, 260, 79, 59}},
      {"size 0 is one cell", Descriptor(0, 0, 0, 0, 0), {}, {12, 9, 79, 59}},
      {"size 0 with a natural size", Descriptor(0, 0, 0, 0, 0), {33, 21}, {12, 9, 33, 21}},
      {"a page's own cells", Descriptor(0, 1, 1, 2, 1, &own_cells), {}, {112, 59, 200, 50}},
      {"LED at least 17 high",
       Descriptor(kLed, Pixels(5), Pixels(5), Pixels(90), Pixels(4)),
       {},
       {5, 5, 90, 17}},
      {"small LED at least 13 high",
       Descriptor(kLed | UI_SMALL, Pixels(5), Pixels(5), Pixels(90), Pixels(4)),
       {},
       {5, 5, 90, 13}},
      {"LED higher than the minimum",
       Descriptor(kLed, Pixels(5), Pixels(5), Pixels(90), Pixels(30)),
       {},
       {5, 5, 90, 30}},
  };
  for (const auto& c : cases) {
    // PlaceWidget takes the descriptor, the previous widget's rectangle and the natural size. A
    // natural size is used only when the descriptor's size is 0; otherwise a size of 0 is one
    // cell.
    EXPECT_EQ(panel().PlaceWidget(c.d, previous, c.natural), c.expected) << c.what;
  }
}

TEST_F(PanelTest, WidgetsWithoutASizeTakeTheirTextsSize) {
  AddPage("natural", [](TQFpage& p) {
    p.Add(10, 0, Pixels(100), Pixels(100), 0, 0, "", "ID_LABEL", "Queue length");
    p.Add(11, 0, -1, Pixels(100), 0, 0, "", "ID_NEXT", "Next");
  });
  ASSERT_TRUE(ShowPage("natural"));
  const auto [label, next] = Call([this] {
    return std::pair{panel().widget(10)->rect(), panel().widget(11)->rect()};
  });
  gfx::Surface scratch(4, 4);
  gfx::Painter painter(scratch);
  painter.SetFont(panel().fonts().Slot(UI_FONT_DEFAULT));
  const gfx::Size text = painter.MeasureText("Queue length");
  // The natural width is the measured text width plus 10, and the natural height is the text
  // height alone. The widget at x -1 then starts at the label's right edge.
  EXPECT_EQ(label, (gfx::Rect{100, 100, text.width + 10, text.height}));
  EXPECT_EQ(next.x, label.right());
}

// Only the font and alignment fields come from the override. The kind, the low bits and the access
// flag stay as defined, and the Button class is kept.
TEST_F(PanelTest, ALayoutOverrideChangesPlaceFontAndAlignmentButNotTheKind) {
  const uint32_t defined = kButton | 1 | AccessFlag(1) | UI_FONT_SMALL | UI_LEFT;
  TQFpage& page = AddPage("print", [defined](TQFpage& p) {
    p.Add(100, defined, 1, 1, 2, 1, "", "ID_PRINT", "Print");
    p.Add(101, kButton, 4, 1, 2, 1, "", "ID_STOP", "Stop");
  });
  skin_.AddText("Skins/Default/Layout/print.pld",
                "1\nID_PRINT 4111 4106 4196 4146 UI_FONT_BIG|UI_CENTER\n");
  ThePanelUser().Set({"operator", 1});
  ASSERT_TRUE(ShowPage("print"));
  const auto [is_button, flags, rect] = Call([this] {
    TQFwidget* w = panel().widget(100);
    return std::tuple{dynamic_cast<Button*>(w) != nullptr, w->flags(), w->rect()};
  });
  EXPECT_TRUE(is_button);
  EXPECT_EQ(flags, kButton | 1 | AccessFlag(1) | UI_FONT_BIG | UI_CENTER);
  // The override numbers are pixel values offset by 4096: 4111-4096 = 15, 4106-4096 = 10,
  // 4196-4096 = 100 and 4146-4096 = 50.
  EXPECT_EQ(rect, (gfx::Rect{15, 10, 100, 50}));
  // Matched by name, the entry now knows its widget.
  ASSERT_EQ(page.overrides().size(), 1u);
  EXPECT_EQ(page.overrides()[0].id, 100);
  // The other widget is as defined.
  EXPECT_EQ(Widget(101)->rect(), (gfx::Rect{12 + 4 * 79, 9 + 59, 2 * 79, 59}));

  // The file is read again whenever the page is shown.
  skin_.AddText("Skins/Default/Layout/print.pld",
                "1\nID_PRINT 4296 4106 4196 4146 UI_FONT_BIG|UI_CENTER\n");
  AddPage("other", [](TQFpage&) {});
  ASSERT_TRUE(ShowPage("other"));
  EXPECT_EQ(Widget(100), nullptr);
  ASSERT_TRUE(ShowPage("print"));
  // Showing another page removed widget 100. Showing "print" again reads the rewritten file, so x
  // becomes 4296-4096 = 200.
  EXPECT_EQ(Widget(100)->rect().x, 200);
}

// ShowPage returns false for an unknown name. The current page stays "main", and its widget
// objects are kept: widget 20 is still the same pointer.
TEST_F(PanelTest, AnUnknownPageNameChangesNothing) {
  AddPage("main", [](TQFpage& p) { p.Add(20, kButton, 1, 1, 1, 1, "", "ID_A"); });
  ASSERT_TRUE(ShowPage("main"));
  TQFwidget* before = Widget(20);
  EXPECT_FALSE(ShowPage("no such page"));
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "main");
  EXPECT_EQ(Widget(20), before);
}

// RegisterPage is called for 70 pages, and only kMaxPages of them are accepted. A second page
// named "page0" is refused while the first is registered.
TEST_F(PanelTest, PagesRegisterOnceByNameAndAtMost63) {
  std::vector<std::unique_ptr<TQFpage>> pages;
  int registered = 0;
  for (int i = 0; i < 70; ++i) {
    pages.push_back(std::make_unique<TQFpage>("page" + std::to_string(i)));
    registered += Call([&] { return panel().RegisterPage(pages.back().get()); });
  }
  EXPECT_EQ(registered, TQFpanel::kMaxPages);
  TQFpage same_name("page0");
  EXPECT_FALSE(Call([&] { return panel().RegisterPage(&same_name); }));
}

// The widget's face in the middle of a button, where the nine slices are flat.
TEST_F(PanelTest, DisabledAndRestrictedWidgetsAreDrawnAtAlpha100) {
  // The user is at level 1. Widget 401 needs level 2, and widget 402 is disabled below, so both
  // are expected to draw faded.
  ThePanelUser().Set({"operator", 1});
  AddPage("faces", [](TQFpage& p) {
    p.Add(400, kButton, Pixels(100), Pixels(100), Pixels(120), Pixels(60), "", "ID_OPEN");
    p.Add(401, kButton | AccessFlag(2), Pixels(300), Pixels(100), Pixels(120), Pixels(60), "",
          "ID_LEVEL2");
    p.Add(402, kButton, Pixels(500), Pixels(100), Pixels(120), Pixels(60), "", "ID_DISABLED");
  });
  ASSERT_TRUE(ShowPage("faces"));
  Call([this] { panel().widget(402)->SetEnabled(false); });
  // The point 50,50 lies outside every widget, so it gives the plain page background that faded
  // faces blend with.
  const Rgb background = PresentedAt(50, 50);
  const Rgb open = PresentedAt(160, 130);
  EXPECT_EQ(open.r, 255);
  EXPECT_EQ(open.g, 0);
  EXPECT_EQ(open.b, 0);
  // The face over the background at 100/255.
  auto faded = [&](int face, int under) { return (face * 100 + under * 155) / 255.0; };
  for (int x : {360, 560}) {
    SCOPED_TRACE(x);
    const Rgb p = PresentedAt(x, 130);
    EXPECT_NEAR(p.r, faded(open.r, background.r), 2);
    EXPECT_NEAR(p.g, faded(open.g, background.g), 2);
    EXPECT_NEAR(p.b, faded(open.b, background.b), 2);
  }
  // At the level, the widget is drawn like any other.
  ThePanelUser().Set({"supervisor", 2});
  // After the level is raised, the test redraws widget 401 itself before sampling it.
  Call([this] { panel().widget(401)->Draw(); });
  const Rgb allowed = PresentedAt(360, 130);
  EXPECT_EQ(allowed.r, 255);
  EXPECT_EQ(allowed.g, 0);
}

TEST_F(PanelTest, PressedAndHighlightedButtonsShowTheirFaces) {
  AddPage("states", [](TQFpage& p) {
    p.Add(410, kButton, Pixels(100), Pixels(300), Pixels(120), Pixels(60), "", "ID_STATE");
  });
  ASSERT_TRUE(ShowPage("states"));
  const struct {
    bool pressed, highlighted;
    Rgb face;
  } cases[] = {{false, false, {255, 0, 0}}, {true, false, {0, 255, 0}}, {false, true, {0, 0, 255}}};
  for (const auto& c : cases) {
    Call([&] {
      panel().widget(410)->SetPressed(c.pressed);
      panel().widget(410)->SetHighlighted(c.highlighted);
    });
    const Rgb p = PresentedAt(160, 330);
    EXPECT_EQ(p.r, c.face.r);
    EXPECT_EQ(p.g, c.face.g);
    EXPECT_EQ(p.b, c.face.b);
  }
}

TEST_F(PanelTest, AGroupFrameBecomesBackgroundThatWidgetsRestoreOver) {
  AddPage("group", [](TQFpage& p) {
    p.Add(0, static_cast<uint32_t>(WidgetKind::kGroup), Pixels(600), Pixels(600), Pixels(200),
          Pixels(100), "", "", "Heads");
    p.Add(30, 0, Pixels(650), Pixels(650), Pixels(100), Pixels(30), "", "ID_INSIDE", "x");
  });
  ASSERT_TRUE(ShowPage("group"));
  // The frame reaches 13 pixels beyond the group's rectangle.
  EXPECT_EQ(PresentedAt(590, 690).r, 255);
  EXPECT_EQ(PresentedAt(590, 690).b, 0);
  EXPECT_EQ(PresentedAt(585, 690).r, PresentedAt(10, 10).r);
  // Hiding the inner widget must restore the group's yellow from the saved background. The two
  // sample points lie just inside the widget's corners, which span 650..750 by 650..680.
  Call([this] { panel().widget(30)->SetVisible(false); });
  for (auto [x, y] : {std::pair{651, 651}, std::pair{748, 678}}) {
    const Rgb restored = PresentedAt(x, y);
    EXPECT_EQ(restored.r, 255) << x << "," << y;
    EXPECT_EQ(restored.g, 255) << x << "," << y;
    EXPECT_EQ(restored.b, 0) << x << "," << y;
  }
}

TEST_F(PanelTest, BlinkingWidgetsShowInOnlyOnePhase) {
  AddPage("blink", [](TQFpage& p) {
    p.Add(31, UI_BLINK, Pixels(900), Pixels(100), Pixels(50), Pixels(20), "", "ID_BLINK");
  });
  ASSERT_TRUE(ShowPage("blink"));
  // The colour has a green of 0, so a green of 0 at the widget's centre means it is shown. The
  // loop waits for shown, hidden and shown again.
  Call([this] { panel().widget(31)->SetColour(255, 0, 255, 255); });
  auto shown = [this] { return PresentedAt(925, 110).g == 0; };
  for (bool phase : {true, false, true}) {
    EXPECT_TRUE(recorder_.WaitFor([&] { return shown() == phase; })) << phase;
  }
}

TEST_F(PanelTest, ASkinChangeRedrawsThePageWithTheNewSkinsPicturesAndFonts) {
  AddPage("skinned", [](TQFpage& p) {
    p.Add(40, kButton, Pixels(100), Pixels(800), Pixels(120), Pixels(60), "", "ID_SKINNED");
  });
  ASSERT_TRUE(ShowPage("skinned"));
  EXPECT_EQ(PresentedAt(160, 830).r, 255);
  // The Green skin supplies only the enabled button picture and a font.
  skin_.AddSolid("Skins/Green/TQF/Button1_enabled.png", 36, 36, kFaceBlue);
  skin_.AddText("Skins/Green/Fonts.txt", "DEFAULT,Carlito,30\n");
  Call([this] { panel().SetSkin("Green"); });
  EXPECT_EQ(Call([this] { return panel().current_page()->name(); }), "skinned");
  const Rgb face = PresentedAt(160, 830);
  EXPECT_EQ(face.r, 0);
  EXPECT_EQ(face.b, 255);
  EXPECT_EQ(panel().fonts().Slot(UI_FONT_DEFAULT)->family(), "Carlito");
  // What the new skin lacks still comes from the default skin.
  Call([this] { panel().widget(40)->SetPressed(true); });
  // The pressed face still comes from the default skin's green picture.
  EXPECT_EQ(PresentedAt(160, 830).g, 255);
}

TEST_F(PanelTest, ThePresentedPageShowsDrawingOnlyOncePresented) {
  const gfx::Rect square{700, 500, 10, 10};
  // The fill goes to the drawing context under the drawing lock. It must not reach the presented
  // image until Present is called.
  Call([&] {
    TQFpanel::DrawingLock lock(panel());
    panel().dc().Fill(square, {10, 200, 30});
  });
  const Rgb before = PresentedAt(705, 505);
  EXPECT_NE(before.g, 200);
  Call([&] { panel().Present(square); });
  const Rgb after = PresentedAt(705, 505);
  EXPECT_EQ(after.r, 10);
  EXPECT_EQ(after.g, 200);
  EXPECT_EQ(after.b, 30);
  // The square covers x 700..709, so 710 lies just outside it and keeps its old colour.
  EXPECT_EQ(PresentedAt(710, 505).g, before.g);  // only the region was presented
}

// A field bound to parameter 1600 (0..1000, now 7), pixels 100,600 300 x 60.
class FieldTest : public PanelTest {
 protected:
  // This is the storage that the parameter reads and writes through the pointer passed below.
  std::atomic<int32_t> bound_{0};
  TQFparameter value_{"", 0, 7, 1000, &bound_, 1600, "%.0lf"};
};

TEST_F(FieldTest, AChangeFromAnotherThreadRefreshesTheFieldOnTheWindowThread) {
  AddPage("field", [](TQFpage& p) {
    p.Add(1600, kField, Pixels(100), Pixels(600), Pixels(300), Pixels(60), "", "ID_VALUE");
  });
  ASSERT_TRUE(ShowPage("field"));
  auto shown = [this] {
    return Call([this] { return dynamic_cast<Field*>(panel().widget(1600))->value_text(); });
  };
  EXPECT_EQ(shown(), "7");
  std::vector<uint8_t> before, after;
  panel().CapturePage(&before);

  // The value is set from another thread. The recorder must then show the change handled on the
  // window thread and never on the setting thread.
  std::thread other([this] { value_.SetNumber(42); });
  other.join();
  ASSERT_TRUE(recorder_.WaitFor([&] { return recorder_.Has("ParameterChanged(1600,window)"); }));
  EXPECT_EQ(recorder_.Count("ParameterChanged(1600,other)"), 0u);
  EXPECT_EQ(shown(), "42");
  panel().CapturePage(&after);
  // Comparing page captures shows the new value was drawn and presented, not only stored in the
  // field.
  EXPECT_NE(before, after);  // redrawn and presented

  // Pressing the field opens its editor.
  Tap(200, 630, Now());
  Barrier();
  EXPECT_TRUE(recorder_.Has("EditField(1600)"));
}

}  // namespace
}  // namespace vellora::testing
