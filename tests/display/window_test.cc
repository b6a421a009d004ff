// The panel on a real X window. Each test starts its own Xvfb, runs a panel program on it and
// looks at the screen and the window the way an operator's machine would have them: the
// window's place, size and frame, the pixels on the screen, and real pointer and key input
// through the server's test extension (xdotool).
//
// The process runs in a private network namespace (netns_main.cc); the X server started here
// shares it, so the program reaches it and nothing else.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "display/x_session.h"
#include "gfx/image_file.h"
#include "gfx/painter.h"
#include "integration/net_client.h"
#include "integration/printed_planes.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "panel/touch_dispatch.h"
#include "support/files.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPanelWidth = 1920;
constexpr int kPanelHeight = 1080;
constexpr int kStartMs = 30000;
constexpr int kStepMs = 10000;
// A channel closer than this counts as equal: the screen holds exactly what was presented, so
// this only forgives a colour depth other than 24 bits.
constexpr int kChannelTolerance = 24;
// The share of pixels that may differ from the reference picture (the default skin's boot
// picture differs from a plain fill of the page colour in about 6 %), and the share a picture
// needs away from its mean colour to count as showing something (a blank screen has none).
constexpr double kMaxMismatch = 0.002;
constexpr double kMinDetail = 0.005;

std::string Xvfb() { return FindOnPath("Xvfb"); }
std::string Xdotool() { return FindOnPath("xdotool"); }

std::string Describe(const gfx::Rect& r) {
  std::ostringstream text;
  text << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
  return text.str();
}

// Writes pictures of a failed comparison next to the test, for a look afterwards.
void KeepPictures(const std::string& name, const gfx::Surface& actual,
                  const gfx::Surface& expected) {
  const fs::path folder = VELLORA_DISPLAY_OUTPUT;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  gfx::WritePng(actual, (folder / (name + "-actual.png")).string());
  gfx::WritePng(expected, (folder / (name + "-expected.png")).string());
}

// The start-up page as the default skin draws it: the boot picture over the whole panel.
gfx::Surface StartupPicture() {
  std::string error;
  gfx::Surface boot = gfx::DecodeImageFile(StageDir() + "/Skins/Default/BootGround.png", &error);
  if (boot.empty() || (boot.width() == kPanelWidth && boot.height() == kPanelHeight)) return boot;
  gfx::Surface scaled(kPanelWidth, kPanelHeight);
  gfx::Painter painter(scaled);
  painter.DrawImageScaled(boot, scaled.bounds());
  return scaled;
}

// Every window test starts its own X server; without Xvfb on the machine there is nothing to
// test on (the continuous integration installs it with scripts/setup).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Xvfb().empty()) {
      GTEST_SKIP() << "Xvfb is not installed (package xvfb, installed by scripts/setup): "
                      "the real window is not tested";
    }
    ASSERT_FALSE(Xdotool().empty()) << "xdotool is missing: run scripts/setup";
  }

  // Starts the X server and points every program started afterwards at it.
  void StartScreen(int width, int height) {
    screen_ = std::make_unique<VirtualScreen>(Xvfb(), width, height);
    ASSERT_TRUE(screen_->WaitReady(kStartMs)) << "Xvfb did not start: " << screen_->output();
    ::setenv("DISPLAY", screen_->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    reader_ = std::make_unique<XScreenReader>(screen_->name());
    ASSERT_TRUE(reader_->connected()) << "no X connection to " << screen_->name();
  }

  // Runs xdotool with `arguments` on the test's screen.
  void Xdo(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& a : arguments) line += " " + a;
    EXPECT_EQ(RunTool(Xdotool(), arguments), std::optional<int>(0)) << "xdotool" << line;
  }

  // Declared first: the server goes last, after every program that draws on it.
  std::unique_ptr<VirtualScreen> screen_;
  std::unique_ptr<XScreenReader> reader_;
};

// --- The program's window ---

struct WindowCase {
  const char* name;
  std::vector<std::string> options;
  gfx::Rect rect;     // where the window must be
  bool decorations;   // whether it asks for a frame
  const char* title;  // the window's name; nullptr: any
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class ProgramWindowTest : public WindowTest, public ::testing::WithParamInterface<WindowCase> {};

// The program in a window, in `dir` with its drives there and the printer at `printer`.
std::vector<std::string> WindowProgramArguments(const TempDir& dir, const std::string& printer) {
  return {"-workdir:" + dir.path(), "-drives:" + dir.File("drives"), "-ip:" + printer,
          "-listen:127.0.0.1", "-web_forward:127.0.0.1", "-http_port:8081"};
}

// A working folder with the staged skins and texts and three empty drives.
void PrepareWorkdir(const TempDir& dir) {
  const fs::path stage = StageDir();
  fs::copy(stage / "Skins", dir.File("Skins"), fs::copy_options::recursive);
  fs::copy_file(stage / "Languages.csv", dir.File("Languages.csv"));
  for (const char* disk : {"D", "E", "F"}) {
    fs::create_directories(dir.File(std::string("drives/") + disk + "/Vellora"));
  }
}

// The program as the operator starts it, with a printer address where nothing answers: the
// link never comes up, so the panel stays on the start-up page. The window must sit where the
// options put it, show the page, and end the program with exit code 0 on Escape.
TEST_P(ProgramWindowTest, ShowsTheStartupPageAndEndsOnEscape) {
  const WindowCase& c = GetParam();
  const gfx::Surface startup = StartupPicture();
  ASSERT_FALSE(startup.empty()) << "no BootGround in " << StageDir()
                                << "/Skins/Default: build the default-skin target";
  // Otherwise a blank screen of the right colour would pass for the page.
  ASSERT_GT(DetailShare(startup, kChannelTolerance), kMinDetail) << "BootGround shows nothing";

  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  PrepareWorkdir(dir);
  std::vector<std::string> arguments = {"-workdir:" + dir.path(), "-drives:" + dir.File("drives"),
                                        "-ip:127.0.0.9",          "-listen:127.0.0.1",
                                        "-web_forward:127.0.0.1", "-http_port:8081"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  ProgramRun program(StageDir() + "/vellora", arguments);
  ASSERT_TRUE(program.started());

  const std::optional<XWindowInfo> window = reader_->WaitForOneWindow(kStartMs);
  ASSERT_TRUE(window.has_value()) << reader_->VisibleWindows().size() << " windows on the screen\n"
                                  << ProgramLogs(dir.path());
  if (c.title != nullptr) {
    EXPECT_EQ(window->name, c.title);
  }
  EXPECT_EQ(window->rect, c.rect) << "window " << Describe(window->rect) << ", expected "
                                  << Describe(c.rect);
  EXPECT_EQ(window->decorations, std::optional<bool>(c.decorations));

  // The page is drawn after the window appears: wait until the screen shows it. A window
  // larger than the screen shows its top left part.
  const gfx::Rect visible = window->rect.Intersect({0, 0, kPanelWidth, kPanelHeight});
  ASSERT_FALSE(visible.empty());
  const gfx::Surface expected =
      Crop(startup,
           {visible.x - window->rect.x, visible.y - window->rect.y, visible.width, visible.height});
  gfx::Surface shot;
  double mismatch = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  while (std::chrono::steady_clock::now() < deadline) {
    shot = reader_->Capture(visible);
    mismatch = MismatchShare(shot, expected, kChannelTolerance);
    if (mismatch <= kMaxMismatch) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (mismatch > kMaxMismatch) KeepPictures(std::string("startup-") + c.name, shot, expected);
  EXPECT_LE(mismatch, kMaxMismatch) << "the screen does not show the start-up page (pictures in "
                                    << VELLORA_DISPLAY_OUTPUT << ")\n"
                                    << ProgramLogs(dir.path());
  EXPECT_GT(DetailShare(shot, kChannelTolerance), kMinDetail) << "the screen is blank";

  // Keys go where the input focus is; no window manager gives it here.
  Xdo({"windowfocus", "--sync", std::to_string(window->id)});
  Xdo({"key", "Escape"});
  const std::optional<int> code = program.WaitExit(20000);
  EXPECT_EQ(code, std::optional<int>(0)) << "signal " << program.signal() << "\n"
                                         << ProgramLogs(dir.path());
  const std::string logs = ProgramLogs(dir.path());
  EXPECT_NE(logs.find("Panel: SDL2 window"), std::string::npos) << logs;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramWindowTest,
    ::testing::Values(
        // Full screen: borderless over the whole screen, named for the machine's tools.
        WindowCase{"borderless", {}, {0, 0, kPanelWidth, kPanelHeight}, false, "ORVfw"},
        // The simulation: a framed window of the panel's size at (100, 100).
        WindowCase{
            "simulator", {"simulator"}, {100, 100, kPanelWidth, kPanelHeight}, true, nullptr}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// --- Pointer input ---

// One line of window_click's output: a word and its numbers.
struct Said {
  std::string what;
  std::vector<int> numbers;
  int at(size_t i) const { return i < numbers.size() ? numbers[i] : -1; }
};

std::vector<Said> ParseLines(const std::string& output) {
  std::vector<Said> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Said said;
    fields >> said.what;
    // The program's own lines start with an upper-case word; what else reaches its output (a
    // sanitizer's summary on standard error) is not part of what it said.
    if (said.what.empty() || !std::all_of(said.what.begin(), said.what.end(),
                                          [](char c) { return c >= 'A' && c <= 'Z'; })) {
      continue;
    }
    for (int n = 0; fields >> n;) said.numbers.push_back(n);
    lines.push_back(said);
  }
  return lines;
}

std::string Join(const std::vector<Said>& lines) {
  std::string text;
  for (const Said& s : lines) {
    text += s.what;
    for (int n : s.numbers) text += " " + std::to_string(n);
    text += "\n";
  }
  return text;
}

struct ScreenCase {
  const char* name;
  int width;
  int height;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class PointerTest : public WindowTest, public ::testing::WithParamInterface<ScreenCase> {};

// The pointer as a finger: a drag outside the button arrives as down, moves and up at the
// panel points under the pointer, and a click on the button's centre issues its command. On a
// screen smaller than the panel the window fills the screen and the points are scaled back.
TEST_P(PointerTest, DragAndClickArriveAtThePanelPoints) {
  const ScreenCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartScreen(c.width, c.height));
  ProgramRun panel(VELLORA_WINDOW_CLICK, {StageDir()});
  ASSERT_TRUE(panel.started());
  const std::optional<size_t> ready = panel.WaitForOutput("READY", kStartMs);
  ASSERT_TRUE(ready.has_value()) << panel.output();
  ASSERT_TRUE(panel.WaitForOutput("\n", kStepMs, *ready).has_value());
  const std::vector<Said> start = ParseLines(panel.output());
  ASSERT_EQ(start.size(), 1u) << panel.output();
  const gfx::Rect button{start[0].at(0), start[0].at(1), start[0].at(2), start[0].at(3)};
  ASSERT_FALSE(button.empty()) << panel.output();

  const std::optional<XWindowInfo> window = reader_->WaitForOneWindow(kStartMs);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->rect, (gfx::Rect{0, 0, c.width, c.height})) << Describe(window->rect);

  // Panel points to screen points and the rounding that scaling back may add.
  auto on_screen = [&](int x, int y) {
    return std::vector<std::string>{std::to_string(x * c.width / kPanelWidth),
                                    std::to_string(y * c.height / kPanelHeight)};
  };
  const int slack = c.width == kPanelWidth ? 0 : kPanelWidth / c.width + 1;
  auto near = [&](const Said& said, int x, int y) {
    return std::abs(said.at(0) - x) <= slack && std::abs(said.at(1) - y) <= slack;
  };

  // A drag on the page, away from the button.
  size_t from = panel.output().size();
  std::vector<std::string> drag = {"mousemove"};
  for (const auto& v : on_screen(300, 300)) drag.push_back(v);
  drag.insert(drag.end(), {"mousedown", "1", "mousemove"});
  for (const auto& v : on_screen(400, 350)) drag.push_back(v);
  drag.push_back("mousemove");
  for (const auto& v : on_screen(500, 400)) drag.push_back(v);
  drag.insert(drag.end(), {"mouseup", "1"});
  Xdo(drag);
  ASSERT_TRUE(panel.WaitForOutput("UP ", kStepMs, from).has_value()) << panel.output();
  ASSERT_TRUE(panel.WaitForOutput("\n", kStepMs, panel.output().find("UP ", from)).has_value());
  std::vector<Said> lines = ParseLines(panel.output().substr(from));
  ASSERT_GE(lines.size(), 3u) << Join(lines);
  EXPECT_EQ(lines.front().what, "DOWN") << Join(lines);
  EXPECT_TRUE(near(lines.front(), 300, 300)) << Join(lines);
  EXPECT_EQ(lines.front().at(2), 1) << "no widget lies there";
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].what, "MOVE") << Join(lines);
  EXPECT_TRUE(near(lines[lines.size() - 2], 500, 400)) << Join(lines);
  EXPECT_EQ(lines.back().what, "UP") << Join(lines);
  EXPECT_TRUE(near(lines.back(), 500, 400)) << Join(lines);

  // A click on the button's centre.
  const int cx = button.x + button.width / 2, cy = button.y + button.height / 2;
  from = panel.output().size();
  std::vector<std::string> click = {"mousemove"};
  for (const auto& v : on_screen(cx, cy)) click.push_back(v);
  click.insert(click.end(), {"click", "1"});
  Xdo(click);
  const std::optional<int> code = panel.WaitExit(kStepMs);
  lines = ParseLines(panel.output().substr(from));
  EXPECT_EQ(code, std::optional<int>(0)) << Join(lines);
  // The button issues its command on its release, before the window hears of the release.
  ASSERT_EQ(lines.size(), 3u) << Join(lines);
  EXPECT_EQ(lines[0].what, "DOWN") << Join(lines);
  EXPECT_TRUE(near(lines[0], cx, cy)) << Join(lines);
  EXPECT_EQ(lines[0].at(2), 0) << "the button takes the press";
  EXPECT_EQ(lines[1].what, "COMMAND") << Join(lines);
  EXPECT_EQ(lines[1].at(0), 7) << Join(lines);
  EXPECT_EQ(lines[2].what, "UP") << Join(lines);
  EXPECT_TRUE(near(lines[2], cx, cy)) << Join(lines);
  EXPECT_EQ(lines[2].at(2), 0) << Join(lines);
}

// A message box the program opens over its page is answered by a click on one of its buttons:
// the click arrives as a touch in the box, and nothing reaches the page below.
TEST_F(WindowTest, AMessageBoxIsAnsweredByAClick) {
  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  ProgramRun panel(VELLORA_WINDOW_CLICK, {StageDir(), "msgbox"});
  ASSERT_TRUE(panel.started());
  const std::optional<size_t> last = panel.WaitForOutput("BUTTON 1 ", kStartMs);
  ASSERT_TRUE(last.has_value()) << panel.output();
  ASSERT_TRUE(panel.WaitForOutput("\n", kStepMs, *last).has_value());
  std::optional<gfx::Rect> yes;
  for (const Said& said : ParseLines(panel.output())) {
    if (said.what == "BUTTON" && said.at(0) == 1) {
      yes = gfx::Rect{said.at(1), said.at(2), said.at(3), said.at(4)};
    }
  }
  ASSERT_TRUE(yes.has_value() && !yes->empty()) << panel.output();
  ASSERT_TRUE(reader_->WaitForOneWindow(kStartMs).has_value());

  const size_t from = panel.output().size();
  Xdo({"mousemove", std::to_string(yes->x + yes->width / 2),
       std::to_string(yes->y + yes->height / 2), "click", "1"});
  const std::optional<int> code = panel.WaitExit(kStepMs);
  const std::vector<Said> lines = ParseLines(panel.output().substr(from));
  EXPECT_EQ(code, std::optional<int>(0)) << Join(lines);
  ASSERT_EQ(lines.size(), 1u) << "the page below heard of the click:\n" << Join(lines);
  EXPECT_EQ(lines[0].what, "ANSWER") << Join(lines);
  EXPECT_EQ(lines[0].at(0), 1) << Join(lines);
}

// Typing on the real keyboard reaches the on-screen keyboard: a refused entry leaves it open,
// backspace and the digits of a valid one follow, and enter stores it.
TEST_F(WindowTest, TypingReachesTheOnScreenKeyboard) {
  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  ProgramRun panel(VELLORA_WINDOW_CLICK, {StageDir(), "keyboard"});
  ASSERT_TRUE(panel.started());
  ASSERT_TRUE(panel.WaitForOutput("KEYBOARD", kStartMs).has_value()) << panel.output();
  const std::optional<XWindowInfo> window = reader_->WaitForOneWindow(kStartMs);
  ASSERT_TRUE(window.has_value());
  Xdo({"windowfocus", "--sync", std::to_string(window->id)});
  Xdo({"type", "3"});
  Xdo({"key", "Return"});  // 3 is below the minimum: nothing happens
  Xdo({"key", "BackSpace"});
  Xdo({"type", "12"});
  Xdo({"key", "Return"});
  const std::optional<int> code = panel.WaitExit(kStepMs);
  EXPECT_EQ(code, std::optional<int>(0)) << panel.output();
  EXPECT_NE(panel.output().find("VALUE 1 12\n"), std::string::npos) << panel.output();
}

// F4 of a real keyboard opens the UI editor: a click on the button then selects it and no
// command is issued; F4 again closes the editor and the button acts again.
TEST_F(WindowTest, F4TogglesTheUiEditor) {
  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  ProgramRun panel(VELLORA_WINDOW_CLICK, {StageDir()});
  ASSERT_TRUE(panel.started());
  const std::optional<size_t> ready = panel.WaitForOutput("READY", kStartMs);
  ASSERT_TRUE(ready.has_value()) << panel.output();
  ASSERT_TRUE(panel.WaitForOutput("\n", kStepMs, *ready).has_value());
  const Said start = ParseLines(panel.output()).at(0);
  const int cx = start.at(0) + start.at(2) / 2, cy = start.at(1) + start.at(3) / 2;
  const std::optional<XWindowInfo> window = reader_->WaitForOneWindow(kStartMs);
  ASSERT_TRUE(window.has_value());
  Xdo({"windowfocus", "--sync", std::to_string(window->id)});

  size_t from = panel.output().size();
  Xdo({"key", "F4"});
  ASSERT_TRUE(panel.WaitForOutput("EDITOR 1", kStepMs, from).has_value()) << panel.output();
  Xdo({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
  Xdo({"key", "F4"});
  ASSERT_TRUE(panel.WaitForOutput("EDITOR 0", kStepMs, from).has_value()) << panel.output();
  // The click went to the editor, which takes every touch while open: nothing in between.
  std::vector<Said> lines = ParseLines(panel.output().substr(from));
  ASSERT_EQ(lines.size(), 2u) << Join(lines);

  from = panel.output().size();
  Xdo({"click", "1"});
  const std::optional<int> code = panel.WaitExit(kStepMs);
  lines = ParseLines(panel.output().substr(from));
  EXPECT_EQ(code, std::optional<int>(0)) << Join(lines);
}

// --- The main page ---

// Once the printer reports link state 2 the window shows the main page, and a click on its grid
// button turns the layout grid on, which the program keeps in Settings.par.
TEST_F(WindowTest, MainPageOnceLinkedAndItsGridButtonIsKept) {
  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  TempDir dir;
  PrepareWorkdir(dir);
  constexpr char kPrinter[] = "127.0.0.2";
  PrinterSimRun sim({std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:2"});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  ProgramRun program(StageDir() + "/vellora", WindowProgramArguments(dir, kPrinter));
  ASSERT_TRUE(program.started());
  const std::optional<XWindowInfo> window = reader_->WaitForOneWindow(kStartMs);
  ASSERT_TRUE(window.has_value()) << ProgramLogs(dir.path());

  // The grid button of the command row (column 13, row 17 of the page grid), as the main
  // page's reference picture shows it.
  const gfx::Rect grid{12 + 13 * 79, 9 + 17 * 59, 79, 59};
  std::string error;
  const gfx::Surface main_page = gfx::DecodeImageFile(
      (fs::path(__FILE__).parent_path().parent_path() / "ui/golden/main-empty.png").string(),
      &error);
  ASSERT_FALSE(main_page.empty()) << error;
  const gfx::Surface grid_button = Crop(main_page, grid);
  ASSERT_TRUE(WaitFor([&] {
    return MismatchShare(reader_->Capture(grid), grid_button, kChannelTolerance) <= kMaxMismatch;
  })) << "the main page did not appear\n" << ProgramLogs(dir.path());

  const std::string settings = dir.File("Settings.par");
  EXPECT_EQ(Slurp(settings).find("Settings.Layout.Grid=1"), std::string::npos);
  Xdo({"mousemove", std::to_string(grid.x + grid.width / 2),
       std::to_string(grid.y + grid.height / 2), "click", "1"});
  EXPECT_TRUE(WaitFor([&] {
    return Slurp(settings).find("Settings.Layout.Grid=1") != std::string::npos;
  })) << Slurp(settings) << "\n" << ProgramLogs(dir.path());

  // Keys go where the input focus is; no window manager gives it here.
  Xdo({"windowfocus", "--sync", std::to_string(window->id)});
  Xdo({"key", "Escape"});
  EXPECT_EQ(program.WaitExit(20000).value_or(-100), 0) << ProgramLogs(dir.path());
}

// The operator's main job in the real window, with the mouse standing in for the finger: a
// received job dragged from the source list into the layout and printed with the print button
// reaches the printer line for line.
TEST_F(WindowTest, AJobDraggedIntoTheLayoutPrintsWithThePrintButton) {
  ASSERT_NO_FATAL_FAILURE(StartScreen(kPanelWidth, kPanelHeight));
  TempDir dir;
  PrepareWorkdir(dir);
  fs::create_directories(dir.File("printed"));
  constexpr char kPrinter[] = "127.0.0.2";
  PrinterSimRun sim({std::string("-addr:") + kPrinter, "-web_port:0", "-linkstate:2",
                     "-out:" + dir.File("printed")});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  ProgramRun program(StageDir() + "/vellora", WindowProgramArguments(dir, kPrinter));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(reader_->WaitForOneWindow(kStartMs).has_value()) << ProgramLogs(dir.path());
  ASSERT_TRUE(WaitForPort("127.0.0.1", 9100, kStartMs)) << ProgramLogs(dir.path());
  ASSERT_TRUE(WaitFor([&] {
    return ProgramLogs(dir.path()).find("Panel: MainPage") != std::string::npos;
  })) << ProgramLogs(dir.path());

  const TestImage roses = MakeTestImage(999, 37, 4, 5);
  {
    TcpClient rip;
    ASSERT_TRUE(rip.Connect("127.0.0.1", 9100));
    ASSERT_TRUE(rip.Receive(32).has_value());
    ASSERT_TRUE(rip.Send(roses.Stream("roses", 600, 1, 4).bytes()));
    ASSERT_TRUE(rip.WaitClosed(20000));
  }
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(dir.File("drives/D/Vellora/Source.db")) &&
           fs::file_size(dir.File("drives/D/Vellora/Source.db")) > 0;
  })) << ProgramLogs(dir.path());

  const auto areas = MainPageTouchAreas(79, 59, 12, 9, 3);
  const gfx::Rect sources = areas[kAreaSourceList - 1];
  const gfx::Rect layout = areas[kAreaLayout - 1];
  // Swiped left from the first row of the source list, dropped in the middle of the layout.
  const int x0 = sources.x + 300, y0 = sources.y + 53;
  Xdo({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
  for (int i = 1; i <= 8; ++i) {
    const int x = x0 + (layout.x + layout.width / 2 - x0) * i / 8;
    const int y = y0 + (layout.y + layout.height / 2 - y0) * i / 8;
    Xdo({"mousemove", std::to_string(x), std::to_string(y)});
  }
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(WaitFor([&] {
    return ProgramLogs(dir.path()).find("Layout add new image") != std::string::npos;
  })) << ProgramLogs(dir.path());

  // The print button: column 6 of the command row.
  Xdo({"mousemove", std::to_string(12 + 6 * 79 + 39), std::to_string(9 + 17 * 59 + 29), "click",
       "1"});
  ASSERT_TRUE(sim.run().WaitForOutput("data: XE 0 after 37 lines,", 60000))
      << sim.Output() << ProgramLogs(dir.path());
  ExpectPrintedPlanes(dir.File("printed"), 1, roses, 37);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(20000).value_or(-100), 0) << ProgramLogs(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Screens, PointerTest,
                         ::testing::Values(ScreenCase{"PanelSize", kPanelWidth, kPanelHeight},
                                           ScreenCase{"Smaller", 1280, 720}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vellora::testing
