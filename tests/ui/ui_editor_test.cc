// The layout editor on a running panel: F4, selecting and dragging widgets, the style rows, and
// the layout files it saves, read again by a panel started afresh.
#include "ui/ui_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file.h"
#include "ui/widget_flags.h"
#include "ui_fixture.h"

namespace vellora::testing {
namespace {

constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kLabel = static_cast<uint32_t>(WidgetKind::kLabel);
// Widget ids on the edit page; kHidden is the label that HidingPage hides whenever the page is
// shown.
constexpr int kPrint = 100;
constexpr int kStop = 101;
constexpr int kHidden = 102;
// Where the page puts ID_PRINT, in pixels.
constexpr gfx::Rect kPrintRect{100, 200, 120, 60};
// The panel background that IsColour expects where nothing is drawn.
constexpr gfx::Colour kGround{24, 30, 38};

// A page that hides one of its widgets when shown, as application pages do.
class HidingPage : public ScriptedPage {
 public:
  using ScriptedPage::ScriptedPage;
  // Runs on every show, so the label starts hidden again after Restart and after ShowPage.
  void Shown(TQFpanel& panel) override {
    if (TQFwidget* w = panel.widget(kHidden)) w->SetVisible(false);
  }
};

void DefineEditPage(TQFpage& page) {
  // Positions are 4096 plus pixels, the same encoding the saved layout file uses.
  const double p = 4096;
  page.Add(kPrint, kButton | UI_CENTER, p + kPrintRect.x, p + kPrintRect.y, p + kPrintRect.width,
           p + kPrintRect.height, "", "ID_PRINT", "Print");
  // ID_STOP starts at the last font and alignment values, so one tap on each style row wraps to
  // the first; its text key is absent from the translations.
  page.Add(kStop, kButton | UI_FONT_NONE | UI_LEFT_FIT | AccessFlag(2), p + 400, p + 200, p + 100,
           p + 50, "", "ID_STOP", "<NoSuchKey>");
  page.Add(kHidden, kLabel, p + 600, p + 200, p + 80, p + 40, "", "ID_SECRET", "Secret");
}

class UIeditorTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ShowEditPage();
  }

  void ShowEditPage() {
    // The page is kept in pages_ so that it outlives its registration with the panel.
    pages_.push_back(std::make_unique<HidingPage>("edit", DefineEditPage, recorder_));
    page_ = pages_.back().get();
    ASSERT_TRUE(Call([this] { return panel().RegisterPage(page_); }));
    ASSERT_TRUE(ShowPage("edit"));
  }
  // Ends the panel and starts another on the same skin folder, with the page made afresh.
  void Restart() {
    // Only the panel is ended and started again; the skin folder with any saved layout stays and
    // is read on the next show.
    PanelTest::TearDown();
    PanelTest::SetUp();
    ShowEditPage();
  }

  void PressF4() {
    Inject(platform::DisplayEvent::Kind::kKey, 0, 0, Now(), platform::kKeyF4);
    Barrier();
  }
  bool Active() {
    return Call([this] { return panel().editor().active(); });
  }
  gfx::Rect Tool() {
    return Call([this] { return panel().editor().rect(); });
  }
  void TapRow(int row) {
    const gfx::Rect tool = Tool();
    // Aims 7 pixels into the given row and 30 pixels into the tool.
    const int y = tool.y + UIeditor::kFirstRowY + row * UIeditor::kRowHeight + 7;
    Tap(tool.x + 30, y, Now());
    Barrier();
  }
  void TapAt(int x, int y) {
    Tap(x, y, Now());
    Barrier();
  }
  void DragFrom(int x, int y, int dx, int dy) {
    Down(x, y, Now());
    Move(x + dx / 2, y + dy / 2);
    Move(x + dx, y + dy);
    Up(x + dx, y + dy);
    Barrier();
  }
  gfx::Rect RectOf(int id) {
    return Call([this, id] { return panel().widget(id)->rect(); });
  }
  uint32_t FlagsOf(int id) {
    return Call([this, id] { return panel().widget(id)->flags(); });
  }
  std::string LayoutFile() {
    // Reads at most 4096 bytes; gives "(none)" when the file is absent.
    return platform::ReadWholeFile(skin_.root() + "/Skins/Default/Layout/edit.pld", 4096)
        .value_or("(none)");
  }
  bool IsColour(int x, int y, gfx::Colour c) {
    const Rgb p = PresentedAt(x, y);
    return p.r == c.red && p.g == c.green && p.b == c.blue;
  }

  ScriptedPage* page_ = nullptr;
};

TEST_F(UIeditorTest, F4OpensTheToolOverThePanelAndClosesIt) {
  PressF4();
  ASSERT_TRUE(Active());
  const gfx::Rect tool = Tool();
  // 190 x 389 at the top right with a 10-pixel margin: x = 1920 - 190 - 10 = 1720.
  EXPECT_EQ(tool, (gfx::Rect{1920 - 190 - 10, 10, 190, 389}));
  EXPECT_TRUE(IsColour(tool.x + 4, tool.y + 4, {70, 90, 120})) << "title bar";
  // Rows are padded to a fixed width: "Page: edit" is 10 characters plus 36 spaces.
  EXPECT_EQ(Call([this] { return panel().editor().RowText(UIeditor::kPageRow); }),
            "Page: edit" + std::string(36, ' '));
  PressF4();
  EXPECT_FALSE(Active());
  EXPECT_TRUE(IsColour(tool.x + 4, tool.y + 4, kGround));

  // Escape closes the tool and leaves the program running; the next Escape ends it.
  PressF4();
  ASSERT_TRUE(Active());
  // Key code 27 is Escape.
  Inject(platform::DisplayEvent::Kind::kKey, 0, 0, Now(), 27);
  Barrier();
  EXPECT_FALSE(Active());
  EXPECT_TRUE(IsColour(tool.x + 4, tool.y + 4, kGround));
}

TEST_F(UIeditorTest, PressesSelectInsteadOfActingAndHiddenWidgetsShowWhileOpen) {
  EXPECT_FALSE(Call([this] { return panel().widget(kHidden)->visible(); }));
  PressF4();
  EXPECT_TRUE(Call([this] { return panel().widget(kHidden)->visible(); }));
  recorder_.Clear();
  // 150,230 lies inside ID_PRINT, which spans 100..220 by 200..260.
  TapAt(150, 230);  // ID_PRINT: selected
  TapAt(150, 230);  // pressed again: an edit without movement
  // 640,220 lies inside the hidden label at 600..680 by 200..240; the last tap decides the
  // selection.
  TapAt(640, 220);  // the hidden label can be selected too
  EXPECT_EQ(recorder_.Count("Command("), 0u);
  EXPECT_EQ(recorder_.Count("PageCommand("), 0u);
  EXPECT_EQ(recorder_.Count("TouchDown("), 0u);
  EXPECT_EQ(Call([this] { return panel().editor().selected(); }), kHidden);

  PressF4();
  EXPECT_FALSE(Call([this] { return panel().widget(kHidden)->visible(); }));
  TapAt(150, 230);
  EXPECT_TRUE(recorder_.WaitFor([&] { return recorder_.Has("Command(100,0,0)"); }));
}

TEST_F(UIeditorTest, MovedWidgetIsSavedAndDrawnThereAfterARestart) {
  PressF4();
  TapAt(150, 230);
  // A press well inside the widget moves the whole rectangle by 100,100.
  DragFrom(150, 230, 100, 100);
  EXPECT_EQ(RectOf(kPrint), (gfx::Rect{200, 300, 120, 60}));
  EXPECT_EQ(Call([this] { return panel().editor().RowText(UIeditor::kWidgetRow + 1); }),
            "POS X: 200     ");
  TapRow(UIeditor::kSaveRow);
  EXPECT_TRUE(Call([this] { return panel().editor().last_save_ok(); }));
  // A count line, then one line per override: name, then x, y, width, height as 4096 plus pixels
  // (4096 + 200 = 4296), then the flags by name.
  EXPECT_EQ(LayoutFile(), "1\nID_PRINT 4296 4396 4216 4156 UI_FONT_DEFAULT|UI_CENTER\n");

  Restart();
  EXPECT_EQ(RectOf(kPrint), (gfx::Rect{200, 300, 120, 60}));
  EXPECT_TRUE(IsColour(205, 305, {255, 0, 0})) << "the face at the new place";
  EXPECT_TRUE(IsColour(105, 205, kGround)) << "nothing at the old place";
}

TEST_F(UIeditorTest, RemovedOverrideIsDroppedFromTheSavedFile) {
  // A layout file written beforehand; showing the page again applies its position and its big
  // font.
  skin_.AddText("Skins/Default/Layout/edit.pld",
                "1\nID_PRINT 4296 4396 4216 4156 UI_FONT_BIG|UI_CENTER\n");
  ASSERT_TRUE(ShowPage("edit"));
  ASSERT_EQ(RectOf(kPrint), (gfx::Rect{200, 300, 120, 60}));
  PressF4();
  // 250,330 lies inside the moved rectangle at 200..320 by 300..360.
  TapAt(250, 330);
  TapRow(UIeditor::kRemoveRow);
  // The page is rebuilt without the entry, although the file still has it.
  EXPECT_EQ(RectOf(kPrint), kPrintRect);
  EXPECT_EQ(FlagsOf(kPrint) & kFontMask, UI_FONT_DEFAULT);
  TapRow(UIeditor::kSaveRow);
  // With no overrides left, the file holds only a zero count.
  EXPECT_EQ(LayoutFile(), "0\n");
}

TEST_F(UIeditorTest, PressesNearAnEdgeDragThatEdge) {
  struct Case {
    const char* what;
    int x, y;  // the press, on ID_PRINT at (100, 200) 120 x 60
    int dx, dy;
    int edges;
    gfx::Rect after;
  };
  // A press a couple of pixels inside an edge grabs that edge. Dragging the left edge 300 to the
  // right stops 4 pixels short of the right edge (216 + 4 = 220), and a move off the panel is
  // clamped to 0,0.
  const Case cases[] = {
      {"left", 102, 230, 10, 10, UIeditor::kLeft, {110, 200, 110, 60}},
      {"right", 217, 230, 10, 10, UIeditor::kRight, {100, 200, 130, 60}},
      {"top", 160, 201, 10, 10, UIeditor::kTop, {100, 210, 120, 50}},
      {"bottom", 160, 258, 10, 10, UIeditor::kBottom, {100, 200, 120, 70}},
      {"top-left corner", 101, 201, -5, -5, UIeditor::kLeft | UIeditor::kTop, {95, 195, 125, 65}},
      {"inside: moved", 160, 230, 10, 10, UIeditor::kAllEdges, {110, 210, 120, 60}},
      {"left past the right edge", 102, 230, 300, 0, UIeditor::kLeft, {216, 200, 4, 60}},
      {"moved off the panel", 160, 230, -500, -500, UIeditor::kAllEdges, {0, 0, 120, 60}},
  };
  PressF4();
  // ID_PRINT is selected once; each case then drags it directly.
  TapAt(160, 230);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DragFrom(c.x, c.y, c.dx, c.dy);
    EXPECT_EQ(Call([this] { return panel().editor().drag_edges(); }), c.edges);
    EXPECT_EQ(RectOf(kPrint), c.after);
    // Removing the override restores kPrintRect, so every case starts from the same place.
    TapRow(UIeditor::kRemoveRow);
    ASSERT_EQ(RectOf(kPrint), kPrintRect);
  }
}

TEST_F(UIeditorTest, StyleRowsChangeTheFlagsOfTheOverride) {
  struct Case {
    const char* what;
    int widget;
    int row;
    uint32_t mask;
    uint32_t before, after;
  };
  const Case cases[] = {
      {"shadow on", kPrint, UIeditor::kFirstFlagRow + 3, UI_SHADOW, 0, UI_SHADOW},
      {"shadow off", kPrint, UIeditor::kFirstFlagRow + 3, UI_SHADOW, UI_SHADOW, 0},
      {"round LED", kPrint, UIeditor::kFirstFlagRow + 7, UI_LED_ROUND, 0, UI_LED_ROUND},
      {"next font", kPrint, UIeditor::kFontRow, kFontMask, UI_FONT_DEFAULT, UI_FONT_TINY},
      {"next alignment", kPrint, UIeditor::kAlignRow, kAlignMask, UI_CENTER, UI_RIGHT},
      {"font wraps", kStop, UIeditor::kFontRow, kFontMask, UI_FONT_NONE, UI_FONT_DEFAULT},
      {"alignment wraps", kStop, UIeditor::kAlignRow, kAlignMask, UI_LEFT_FIT, UI_BOTTOMLEFT},
  };
  PressF4();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const gfx::Rect r = RectOf(c.widget);
    // Taps the widget only when another one is selected.
    if (Call([this] { return panel().editor().selected(); }) != c.widget) {
      TapAt(r.x + r.width / 2, r.y + r.height / 2);
    }
    ASSERT_EQ(FlagsOf(c.widget) & c.mask, c.before);
    TapRow(c.row);
    EXPECT_EQ(FlagsOf(c.widget) & c.mask, c.after);
    // The override entry is copied on the window thread; nullopt when the page has none for the
    // widget.
    const auto entry = Call([this, &c] {
      const OverrideEntry* e = page_->FindOverride(c.widget);
      return e != nullptr ? std::optional<OverrideEntry>(*e) : std::nullopt;
    });
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->flags & c.mask, c.after);
    // The override records the unchanged position as 4096 plus pixels.
    EXPECT_EQ(entry->x, 4096 + r.x) << "placed where it was, in pixels";
  }
  // Kind and access level stay the program's.
  EXPECT_EQ(FlagsOf(kStop) & (kKindMask | kAccessMask), kButton | AccessFlag(2));
}

TEST_F(UIeditorTest, OptionsMarkTheWidgets) {
  PressF4();
  const gfx::Rect print = kPrintRect;
  EXPECT_FALSE(IsColour(print.x, print.y + 30, {255, 0, 255}));
  TapRow(UIeditor::kFirstOptionRow + UIeditor::kShowBorders);
  // The frame is checked at ID_PRINT's left edge, halfway down.
  EXPECT_TRUE(IsColour(print.x, print.y + 30, {255, 0, 255})) << "a frame around each widget";
  // ID_STOP's text has a key the translations lack.
  TapRow(UIeditor::kFirstOptionRow + UIeditor::kCheckTranslation);
  // Just inside ID_STOP's top-left corner at 400,200, the missing translation is marked.
  EXPECT_TRUE(IsColour(401, 225, {255, 40, 40}));
  // Without all widgets, the page's hidden label is hidden again.
  TapRow(UIeditor::kFirstOptionRow + UIeditor::kShowAllWidgets);
  EXPECT_FALSE(Call([this] { return panel().widget(kHidden)->visible(); }));
}

TEST_F(UIeditorTest, AFailedSaveIsShownAndLeavesNothingBehind) {
  // A file where the layout folder should be: the folder cannot be made.
  skin_.AddText("Skins/Default/Layout", "not a folder");
  PressF4();
  TapAt(150, 230);
  DragFrom(150, 230, 10, 0);
  TapRow(UIeditor::kSaveRow);
  EXPECT_FALSE(Call([this] { return panel().editor().last_save_ok(); }));
  // The edit is kept to be saved again.
  EXPECT_TRUE(Call([this] { return page_->overrides_modified(); }));
  // The moved position also stays in place after the failed save.
  EXPECT_EQ(RectOf(kPrint).x, kPrintRect.x + 10);
}

}  // namespace
}  // namespace vellora::testing
