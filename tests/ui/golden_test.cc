// The panel as the operator sees it: pages rendered headless with the generated default skin and
// compared with the reference images in tests/ui/golden/. The comparison forgives what changes
// between font and image library versions (edge pixels a few levels off) and catches what an
// operator would notice: a widget in the wrong state, moved, missing, or a changed text.
//
// After an intended change of the drawing, regenerate the references (see docs/panel.md):
//   VELLORA_UPDATE_GOLDEN=1 ctest --test-dir build -R GoldenImages
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/drive_map.h"
#include "framework/panel_user.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "gfx/image_file.h"
#include "gfx/painter.h"
#include "gfx/surface.h"
#include "layout/layout_editor.h"
#include "panel/image_properties_page.h"
#include "panel/main_page.h"
#include "panel/main_page_fixture.h"
#include "panel/vl_panel.h"
#include "ripports/printer_state.h"
#include "storage/array_fixture.h"
#include "storage/disk_array.h"
#include "ui/dc.h"
#include "ui/float_page.h"
#include "ui/golden.h"
#include "ui/keyboard.h"
#include "ui/msgbox.h"
#include "ui/page.h"
#include "ui/panel.h"
#include "ui/popup.h"
#include "ui/sod.h"
#include "ui/ui_editor.h"
#include "ui/widget.h"
#include "ui/widget_gallery.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

TEST_F(GoldenImages, GalleryOfEveryWidgetState) {
  WidgetGallery gallery;  // outlives the panel
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  Check("gallery", CapturePresented(panel));
}

// The UI editor over the gallery after the big button was moved: the tool with the
// button's rows, the selection, and the ids, borders and access levels of every widget.
TEST_F(GoldenImages, UiEditorOverTheGalleryAfterAMove) {
  WidgetGallery gallery;
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  UIeditor& editor = panel.editor();
  editor.Open();
  for (int option : {UIeditor::kShowIds, UIeditor::kShowBorders, UIeditor::kShowAuthLevel}) {
    editor.TapRow(UIeditor::kFirstOptionRow + option);
  }
  const gfx::Rect big = panel.widget(WidgetGallery::kIdBigButton)->rect();
  auto touch = [&panel](platform::DisplayEvent::Kind kind, int x, int y) {
    platform::DisplayEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.time_ms = panel.loop().display().NowMs();
    panel.HandleDisplayEvent(event);
  };
  using Kind = platform::DisplayEvent::Kind;
  const int x = big.x + big.width / 2, y = big.y + big.height / 2;
  touch(Kind::kTouchDown, x, y);  // selects
  touch(Kind::kTouchUp, x, y);
  touch(Kind::kTouchDown, x, y);  // moves
  touch(Kind::kTouchMove, x + 150, y + 40);
  touch(Kind::kTouchUp, x + 150, y + 40);
  ASSERT_EQ(panel.widget(WidgetGallery::kIdBigButton)->rect().x, big.x + 150);
  Check("editor", CapturePresented(panel));
}

TEST_F(GoldenImages, StartupPageOfTheProgram) {
  VLpanel panel(nullptr, {}, {}, Options());
  panel.StartHeadless();
  ASSERT_EQ(panel.page(), VLpanel::Page::kStartup);
  Check("startup", CapturePresented(panel));
}

// A window over the panel as shown: `open` runs it on this thread and a task posted before
// captures the panel once the window is up, then closes it.
gfx::Surface CaptureWindow(TQFpanel& panel, const std::function<void()>& open) {
  gfx::Surface image;
  panel.PostTask([&] {
    image = CapturePresented(panel);
    panel.loop().EndLevel(0);
  });
  open();
  return image;
}

TEST_F(GoldenImages, ConfirmBoxOverTheStartupPage) {
  VLpanel panel(nullptr, {}, {}, Options());
  panel.StartHeadless();
  TQFmsgbox box(panel, kMsgboxConfirm, "<Delete image?>|<The job stays in the trash>",
                "", {"<No>", "<Yes>"}, {"TQF/Icon_Cancel[40,40]", "TQF/Icon_OK[40,40]"});
  Check("msgbox-confirm", CaptureWindow(panel, [&] { box.RunModal(); }));
}

TEST_F(GoldenImages, ErrorBoxOverTheGallery) {
  WidgetGallery gallery;
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  TQFmsgbox box(panel, kMsgboxError,
                "<Disk #3 failure>\n<Replace disk as soon as possible> and restart the array "
                "rebuild from the settings page",
                "#311,3", {"<Retry>", "<Ignore>", "<Maintenance>"}, {});
  Check("msgbox-error", CaptureWindow(panel, [&] { box.RunModal(); }));
}

// The keyboard drawn over the panel as it is composed on the screen.
gfx::Surface KeyboardOver(TQFpanel& panel, TQFkeyboard& keyboard) {
  gfx::Surface shot = CapturePresented(panel);
  {
    TQFdc dc(panel, shot, shot, [](const gfx::Rect&) {});
    keyboard.PaintOn(dc);
  }
  shot.Flush();
  return shot;
}

TEST_F(GoldenImages, TextKeyboardInBothLayers) {
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  TQFparameter name("", "Sample", nullptr, 0);
  TQFkeyboard keyboard(panel, "Job name", name, false);
  Check("keyboard_text", KeyboardOver(panel, keyboard));
  keyboard.PressKey(TQFkeyboard::kCapsLock);
  keyboard.PressKey(TQFkeyboard::kCharBase + 'X');
  Check("keyboard_text_caps", KeyboardOver(panel, keyboard));
}

TEST_F(GoldenImages, NumericKeyboardWithARefusedEntry) {
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  TQFparameter copies("", 4, 5, 5000, kUnbound<int32_t>, 0, "%.0lf");
  TQFkeyboard keyboard(panel, "Copies", copies, true);
  keyboard.PressKey(TQFkeyboard::kCharBase + '3');
  Check("keyboard_numeric", KeyboardOver(panel, keyboard));
}

TEST_F(GoldenImages, PopupWithTitleSeparatorAndScrollColumn) {
  WidgetGallery gallery;
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  std::vector<std::string> items = {"Plain paper", "Glossy paper", "Matte film", ""};
  for (int i = 1; i <= 16; ++i) items.push_back("Tray " + std::to_string(i));
  Check("popup", CaptureWindow(panel, [&] {
          Popup(panel, panel.widget(WidgetGallery::kIdChoiceField), "Media", items);
        }));
}

// A small page with a group, a label, buttons and a close button.
class FloatingSample : public TQFpage {
 public:
  FloatingSample() : TQFpage("FloatingSample") {}

 protected:
  void DefineWidgets() override {
    constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton) | UI_CENTER;
    constexpr uint32_t kLabel = static_cast<uint32_t>(WidgetKind::kLabel);
    constexpr uint32_t kGroup = static_cast<uint32_t>(WidgetKind::kGroup);
    Add(1900, kGroup, 0.5, 1, 6, 2.5, "", "ID_GROUP", "Cutter");
    Add(1901, kLabel | UI_LEFT, 1, 1.5, 5, 1, "", "ID_TEXT", "Cut after every copy");
    Add(1902, kButton, 1, 2.5, 2.5, 0.8, "", "ID_ON", "On");
    Add(1903, kButton, 3.75, 2.5, 2.5, 0.8, "", "ID_OFF", "Off");
    Add(1904, kButton, 4.25, 4.1, 2.5, 0.8, "", TQFfloatpage::kCloseName, "Close");
  }
};

TEST_F(GoldenImages, FloatingPageOverTheGallery) {
  WidgetGallery gallery;
  FloatingSample floating;
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  ASSERT_TRUE(panel.RegisterPage(&floating));
  Check("floating", CaptureWindow(panel, [&] { FloatPage(panel, "FloatingSample"); }));
}

TEST_F(GoldenImages, FatalErrorScreen) {
  gfx::Surface screen(1920, 1080);
  {
    gfx::Painter painter(screen);
    TQFsod::PaintReport(painter, {"FATAL ERROR: EXCEPTION_ACCESS_VIOLATION (WRITE)",
                                  "    vellora::PrintJob::Run(std::stop_token):212"});
  }
  screen.Flush();
  Check("sod", screen);
}

TEST_F(GoldenImages, SettingsPageOverTheStartupPage) {
  testing::RegisterSettingsOnce();
  TheParameters().ParameterById(kIdMediaWidth).SetNumber(1600);
  TheParameters().ParameterById(kIdNestingXspacing).SetNumber(10);
  TheParameters().ParameterById(kIdNestingYspacing).SetNumber(25);
  TheParameters().ParameterById(kIdRepeatUnit).SetNumber(1);
  VLpanel panel(nullptr, {}, {}, Options());
  panel.StartHeadless();
  Check("settings", CaptureWindow(panel, [&] { panel.OpenSettings(); }));
}

TEST_F(GoldenImages, ImagePropertiesPageOverTheGallery) {
  testing::RegisterSettingsOnce();
  TheParameters().ParameterById(kIdLayoutUnit).SetNumber(2);
  TheParameters().ParameterById(kIdRepeatUnit).SetNumber(1);
  WidgetGallery gallery;
  layout::LayoutEditor editor;
  UI_PAGE_ImageProperties page(editor);
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  ASSERT_TRUE(panel.RegisterPage(&page));
  // A 500 x 250 mm image repeated three times across and 1.5 m down, stepped by a quarter.
  page.PrepareFields({.repeat_x = 1.5, .repeat_y = 1.5, .tiles_x = 3, .tiles_y = 6,
                      .step_x = 1250, .fraction_x = 3},
                     {.width_mm = 500, .height_mm = 250, .width_px = 5000, .height_px = 2500,
                      .room_right_mm = 1600, .unit_factor = 1000});
  Check("image-properties",
        CaptureWindow(panel, [&] { FloatPage(panel, UI_PAGE_ImageProperties::kName); }));
}

// The tolerance judged on faults made on purpose, against the gallery as rendered here.
TEST_F(GoldenImages, ComparisonCatchesVisibleFaultsAndForgivesLibraryDrift) {
  WidgetGallery gallery;
  TQFpanel panel({}, Options());
  panel.StartHeadless();
  ShowGallery(panel, gallery);
  const gfx::Surface baseline = CapturePresented(panel);
  using PanelFault = std::function<void(TQFpanel&)>;
  using PixelFault = std::function<void(uint32_t & pixel, int index)>;
  const struct {
    const char* what;
    PanelFault panel_fault;  // made before the capture
    PixelFault pixel_fault;  // made on the captured pixels
    bool caught;
  } cases[] = {
      {"nothing changed", nullptr, nullptr, false},
      {"every blue level off by the tolerance", nullptr,
       [](uint32_t& p, int) { p = (p & ~0xffu) | std::min(255u, (p & 0xff) + kChannelTolerance); },
       false},
      {"a thousand pixels far off, spread over the page", nullptr,
       [](uint32_t& p, int i) {
         if (i % 2053 == 0) p ^= 0x00808080u;
       },
       false},
      {"a pressed button drawn released",
       [](TQFpanel& p) {
         p.widget(WidgetGallery::StateButton(1, WidgetGallery::kPressed))->SetPressed(false);
       },
       nullptr, true},
      {"a small LED missing",
       [](TQFpanel& p) { p.widget(WidgetGallery::kIdFirstSmallLed + 2)->SetVisible(false); },
       nullptr, true},
      {"one letter of a label changed",
       [](TQFpanel& p) { p.widget(WidgetGallery::kIdPlainLabel)->SetText("Plain lobel"); }, nullptr,
       true},
      {"a field one pixel lower",
       [](TQFpanel& p) {
         TQFwidget& field = *p.widget(WidgetGallery::kIdChoiceField);
         gfx::Rect r = field.rect();
         field.SetVisible(false);
         ++r.y;
         field.set_rect(r);
         field.SetVisible(true);
       },
       nullptr, true},
  };
  for (const auto& c : cases) {
    ShowGallery(panel, gallery);  // every widget as defined again
    if (c.panel_fault) c.panel_fault(panel);
    gfx::Surface image = CapturePresented(panel);
    if (c.pixel_fault) {
      for (int y = 0, i = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) c.pixel_fault(image.Row(y)[x], i++);
      }
      image.MarkDirty();
    }
    const Comparison result = Compare(image, baseline);
    EXPECT_EQ(!result.Matches(image.width() * image.height()), c.caught)
        << c.what << ": " << result.different << " pixels beyond the tolerance, up to "
        << result.worst_tile << " in one tile";
  }
}

// The main page of the program as the operator sees it once the printer is linked, with the
// clock and the array's room fixed. The layout area and the queue lists are not drawn yet.
class MainPageImages : public GoldenImages {
 protected:
  void SetUp() override {
    GoldenImages::SetUp();
    testing::RegisterSettingsOnce();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    storage::DiskArray& array = storage::TheDiskArray();
    array.status = storage::DiskArrayStatus::kFailure;
    array.rebuild_target = -1;
    storage::TheRebuildProgress().phase = 0;
    ThePrinter().set_link_state(0);
    GoldenImages::TearDown();
  }
  // Shows the main page of `panel` with the array in `status`; the ticks then draw the states
  // that blink or move.
  static void ShowMain(VLpanel& panel, storage::DiskArrayStatus status, int ticks = 0) {
    storage::TheDiskArray().status = status;
    panel.main_page().set_clock([] { return std::time_t{1781010000}; });
    panel.main_page().set_array_space([] { return ArraySpace{2048000, 1228800}; });
    panel.StartHeadless();
    ThePrinter().set_link_state(2);
    panel.ShowMainPage();
    ASSERT_EQ(panel.current_page(), &panel.main_page());
    for (int i = 0; i < ticks; ++i) panel.main_page().PageRefresh(panel, true);
  }
  // The disk information area, where the array's states differ.
  static gfx::Surface DiskArea(const gfx::Surface& page) {
    const gfx::Rect r = MainPage::DiskArea();
    gfx::Surface area(r.width, r.height);
    for (int y = 0; y < r.height; ++y) {
      std::copy_n(page.Row(r.y + y) + r.x, r.width, area.Row(y));
    }
    area.MarkDirty();
    return area;
  }
};

TEST_F(MainPageImages, MainPageWithoutALayout) {
  VLpanel panel(nullptr, {}, {}, Options());
  ShowMain(panel, storage::DiskArrayStatus::kReady);
  Check("main-empty", CapturePresented(panel));
}

TEST_F(MainPageImages, MainPageWithALayout) {
  testing::TempDir root;
  SetDrivesRoot(root.path());
  for (const char* disk : {"D", "E", "F"}) {
    fs::create_directories(root.path() + "/" + disk + "/Vellora");
  }
  testing::SetTestPrintModes(2);
  {
    ArrayQueues queues([](int) {});
    queues.DetectArray(false);
    queues.LoadQueues();
    const std::string image = storage::ReceiveTestJob(300, 12);
    ASSERT_FALSE(image.empty());
    VLpanel panel(&queues, {}, {}, Options());
    ASSERT_TRUE(panel.layout_editor().AddImage(image));
    // Image names carry the time of reception; the picture shows a fixed one.
    panel.layout_editor().RenameLayout("Roll 7");
    ShowMain(panel, storage::DiskArrayStatus::kReady);
    Check("main-layout", CapturePresented(panel));
  }
  storage::SetArrayHooks({});
  SetDrivesRoot("");
}

TEST_F(MainPageImages, DiskBarInEveryArrayState) {
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  struct Case {
    const char* name;
    storage::DiskArrayStatus status;
    std::function<void()> arrange;
    int ticks;
  };
  const Case cases[] = {
      {"diskbar-healthy", storage::DiskArrayStatus::kReady, [] {}, 0},
      // The third tick shows the failure picture of the blinking icon.
      {"diskbar-failed", storage::DiskArrayStatus::kDegradedData,
       [] { storage::TheDiskArray().missing_index = 1; }, 3},
      {"diskbar-rebuild", storage::DiskArrayStatus::kDegradedData,
       [&] {
         storage::TheDiskArray().rebuild_target = 1;
         progress.phase = 2;
         progress.text = "<processing data>...";
         progress.total = 400;
         progress.done = 100;
       },
       1},
      {"diskbar-maintenance", storage::DiskArrayStatus::kRebuilding,
       [&] {
         progress.text = "<Rebuilding 'Source images' database>...";
         progress.total = 4;
         progress.done = 3;
       },
       1},
  };
  for (const Case& c : cases) {
    c.arrange();
    VLpanel panel(nullptr, {}, {}, Options());
    ShowMain(panel, c.status, c.ticks);
    Check(c.name, DiskArea(CapturePresented(panel)));
    storage::TheDiskArray().rebuild_target = -1;
    progress.phase = 0;
  }
}

}  // namespace
}  // namespace vellora
